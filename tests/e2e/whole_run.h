// whole_run.h - one whole run of a program through the chain: tovane_sim
// serving ready-made records (or what its options say) and listing every
// packet it served (--packet-list) and every PDU (--log), gaugeview_sink as
// the monitor when wanted, capturing the feed to the end of the connection,
// the dialogue answers from a file, and standard output to a file (or
// /dev/null, so that long passes cost no memory).
//
//   auto run = wr::run({.records = {...}});          // merge, the default dialogue
//   auto run = wr::run({.program = "real", .sim_args = {"--generate", "2000"}, ...});
//
// A test that acts on the program while it runs (a signal) starts the chain
// with wr::start, runs run->command() with run->options() itself and ends
// with run->finish().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain.h"
#include "process.h"
#include "records.h"

namespace wr {

// "2006/245 12:00:SS.0000"-style time of second `s` of a minute.
inline std::string at(int minute, int second, int frac = 0)
{
    char t[40];
    std::snprintf(t, sizeof t, "2006/245 12:%02d:%02d.%04d", minute, second, frac);
    return t;
}

// A data record on VCID 1 around a packet.
inline zt::Bytes rec(const std::string &time, const zt::Bytes &pkt, unsigned char vcid = 1)
{
    return zt::record({.vcid = vcid, .time = time}, pkt);
}

inline std::string text(const zt::Bytes &b)
{
    return std::string(b.begin(), b.end());
}

inline std::string text(const std::vector<zt::Bytes> &parts)
{
    return text(zt::cat(parts));
}

struct RunPlan {
    std::string program = "merge";
    std::vector<zt::Bytes> records = {};           // served with --records
    std::vector<std::string> sim_args = {};        // more simulator options
    std::string stdin_text = zt::dialogue_text({});
    std::vector<std::string> args = {};            // the program's arguments
    bool stdin_null = false;                       // standard input /dev/null instead of stdin_text
    bool monitor = true;                           // gaugeview_sink on 10006
    std::vector<std::string> sink_args = {};       // a sink with options of its own is stopped after the run
    bool server = true;                            // start tovane_sim at all
    std::string timers = "10";                     // TIME0 / TIME1
    bool keep_stdout = true;                       // else to /dev/null
    std::string stdout_path = {};                  // standard output to this file instead
    std::vector<std::string> unset_env = {};
    std::map<std::string, std::string> env = {};   // added to the run's environment
    std::function<void(const zt::RunEnv &)> prepare = {};  // called before the program starts
    std::string list_path = {};                    // the server's packet list; empty: a file of the run
    std::chrono::milliseconds timeout{120000};
};

struct Run {
    std::string program;
    zt::TempDir data;
    std::unique_ptr<zt::RunEnv> env;
    zt::Result res;                                // res.out: standard output when kept
    std::string sim_log, list_path, monitor_path, in_path, out_path;
    std::optional<zt::Sim> sim;
    std::optional<zt::Sink> sink;
    bool sink_drains = true;                       // the sink ends with the program's link
    zt::Options opts;

    std::vector<std::string> args;
    // The program's command line through the shell: dialogue answers from a
    // file, standard output to a file or /dev/null.
    std::vector<std::string> command() const
    {
        std::vector<std::string> c{"-c", "p=$0 i=$1 o=$2; shift 2; exec \"$p\" \"$@\" <\"$i\" >\"$o\"",
                                   zt::bin(program), in_path, out_path};
        c.insert(c.end(), args.begin(), args.end());
        return c;
    }
    const zt::Options &options() const { return opts; }

    // After the program: the simulator ends, the sink takes the rest of
    // the feed.
    void finish()
    {
        using namespace std::chrono_literals;
        if (sim && sim->proc.wait(10s) < 0)
            sim->proc.stop();
        if (sink && (!sink_drains || sink->proc.wait(10s) < 0))
            sink->proc.stop();
    }

    std::string out() const { return zt::read_file(out_path); }
    std::vector<std::string> out_lines() const { return zt::split_lines(res.out); }
    // Lines of standard output that start with `prefix`.
    std::vector<std::string> lines_with(const std::string &prefix) const
    {
        std::vector<std::string> v;
        for (const auto &l : out_lines())
            if (l.rfind(prefix, 0) == 0)
                v.push_back(l);
        return v;
    }
    // What follows the record header on each data line ("" for a bare line).
    std::vector<std::string> data_tails() const
    {
        std::vector<std::string> v;
        for (const auto &l : lines_with("Data [")) {
            auto p = l.find("]\t");
            v.push_back(p == std::string::npos ? l : l.substr(p + 2));
        }
        return v;
    }
    std::vector<std::string> files(const std::string &dir) const { return zt::list_dir(dir); }
    std::string file(const std::string &dir, const std::string &name) const
    {
        return zt::read_file(dir + name);
    }
    std::string run_log() const
    {
        auto names = zt::list_dir(env->logs);
        return names.size() == 1 ? zt::read_file(env->logs + names[0]) : std::string("<no single log>");
    }
    std::string monitor() const { return monitor_path.empty() ? "" : zt::read_file(monitor_path); }
    std::vector<zt::ListedPacket> served() const { return zt::read_packet_list(list_path); }
    std::vector<zt::Pdu> sim_pdus() const { return zt::read_sim_log(sim_log); }
    // Data of the open request the simulator received.
    zt::Bytes open_request() const
    {
        auto opens = zt::pdus_of(sim_pdus(), false, 1);
        return opens.empty() ? zt::Bytes{} : opens.front().data;
    }
};

// The chain up to the program: simulator, monitor, environment, dialogue.
inline std::unique_ptr<Run> start(const RunPlan &plan)
{
    auto r = std::make_unique<Run>();
    r->program = plan.program;
    int port = 1;  // nothing listens there
    if (plan.server) {
        r->sim_log = r->data.file("sim.log");
        r->list_path = plan.list_path.empty() ? r->data.file("packets.list") : plan.list_path;
        std::vector<std::string> args{"--packet-list", r->list_path, "--log", r->sim_log};
        if (!plan.records.empty()) {
            zt::write_records(r->data.file("records"), plan.records);
            args.insert(args.end(), {"--records", r->data.file("records")});
        }
        args.insert(args.end(), plan.sim_args.begin(), plan.sim_args.end());
        r->sim.emplace(zt::start_sim(args));
        port = r->sim->port;
    }
    if (plan.monitor) {
        // A sink with no options of its own ends by itself when the
        // program's link closes, after it has written everything it read.
        r->monitor_path = r->data.file("monitor.bin");
        r->sink_drains = plan.sink_args.empty();
        r->sink.emplace(zt::start_sink(r->monitor_path, 10006,
                                       r->sink_drains ? std::vector<std::string>{"--once"} : plan.sink_args));
    }
    r->env = std::make_unique<zt::RunEnv>(port, plan.timers);
    r->args = plan.args;
    r->in_path = plan.stdin_null ? std::string("/dev/null") : r->data.file("dialogue");
    if (!plan.stdin_null)
        zt::write_file(r->in_path, plan.stdin_text);
    r->out_path = !plan.stdout_path.empty() ? plan.stdout_path
                  : plan.keep_stdout      ? r->data.file("stdout")
                                          : "/dev/null";
    r->opts = r->env->options();
    r->opts.unset_env = plan.unset_env;
    for (const auto &u : plan.unset_env)
        r->opts.env.erase(u);
    for (const auto &[k, v] : plan.env)
        r->opts.env[k] = v;
    r->opts.timeout = plan.timeout;
    if (plan.prepare)
        plan.prepare(*r->env);
    return r;
}

inline std::unique_ptr<Run> run(const RunPlan &plan)
{
    auto r = start(plan);
    r->res = zt::run("/bin/sh", r->command(), r->options());
    if (plan.keep_stdout && plan.stdout_path.empty())
        r->res.out = r->out();
    r->finish();
    return r;
}

} // namespace wr
