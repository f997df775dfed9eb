// merge_fixture.h - one whole run of merge (or an edition) through the chain:
// tovane_sim serving ready-made records, gaugeview_sink as the monitor when
// wanted, and the dialogue answers as standard input.
#pragma once

#include <gtest/gtest.h>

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

namespace mt {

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
    std::vector<zt::Bytes> records = {};     // served with --records
    std::vector<std::string> sim_args = {};  // more simulator options
    std::string stdin_text = zt::dialogue_text({});
    bool monitor = true;                     // start gaugeview_sink on 10006
    bool server = true;                      // start tovane_sim at all
    std::string timers = "10";               // TIME0 / TIME1
    std::vector<std::string> unset_env = {};
    std::map<std::string, std::string> env = {};  // added to the run's environment
    std::function<void(const zt::RunEnv &)> prepare = {};  // called before the program starts
};

struct Run {
    zt::TempDir data;
    std::unique_ptr<zt::RunEnv> env;
    zt::Result res;
    std::string sim_log, monitor_path;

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
    std::vector<zt::Pdu> sim_pdus() const { return zt::read_sim_log(sim_log); }
    // Data of the open request the simulator received.
    zt::Bytes open_request() const
    {
        auto opens = zt::pdus_of(sim_pdus(), false, 1);
        return opens.empty() ? zt::Bytes{} : opens.front().data;
    }
};

inline std::unique_ptr<Run> run(const RunPlan &plan)
{
    auto r = std::make_unique<Run>();
    std::optional<zt::Sim> sim;
    int port = 1;  // nothing listens there
    if (plan.server) {
        r->sim_log = r->data.file("sim.log");
        std::vector<std::string> args{"--log", r->sim_log};
        if (!plan.records.empty()) {
            zt::write_records(r->data.file("records"), plan.records);
            args.insert(args.end(), {"--records", r->data.file("records")});
        }
        args.insert(args.end(), plan.sim_args.begin(), plan.sim_args.end());
        sim.emplace(zt::start_sim(args));
        port = sim->port;
    }
    std::optional<zt::Sink> sink;
    if (plan.monitor) {
        r->monitor_path = r->data.file("monitor.bin");
        sink.emplace(zt::start_sink(r->monitor_path));
    }
    r->env = std::make_unique<zt::RunEnv>(port, plan.timers);
    zt::Options o = r->env->options(plan.stdin_text);
    o.unset_env = plan.unset_env;
    for (const auto &u : plan.unset_env)
        o.env.erase(u);
    for (const auto &[k, v] : plan.env)
        o.env[k] = v;
    o.timeout = std::chrono::milliseconds(120000);
    if (plan.prepare)
        plan.prepare(*r->env);
    r->res = zt::run(zt::bin(plan.program), {}, o);
    if (sim)
        sim->proc.wait(std::chrono::milliseconds(5000));
    if (sink)
        sink->proc.stop();
    return r;
}

} // namespace mt
