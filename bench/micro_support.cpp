// micro_support.cpp - the delivery and the scratch directories of the
// micro-benchmarks.
#include "micro_support.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "filing/archive_file.h"
#include "options.h"
#include "record_writer.h"
#include "output/run_log.h"
#include "source.h"
#include "record/tlm_record.h"

namespace bench {

// Builds the input and surroundings of the filing benchmarks. Packets drawn from the simulator's
// source are laid end to end as records, and SinkDirectories walks those same records to prepare a
// link for each archive name. The environment variables it sets belong to the whole process, so
// the object constructed last decides where they lead.
std::vector<unsigned char> generated_delivery(int records, std::uint64_t seed, int skip)
{
    sim::Options opt;
    opt.seed = seed;
    opt.generate = static_cast<std::uint64_t>(skip + records);
    sim::Source src;
    std::string err;
    src.load(opt, err);
    src.reset(1);
    // Static to keep this large buffer off the stack; all calls share it, so they must not run at
    // the same time.
    static std::array<unsigned char, 65542 + 64> scratch;
    std::vector<unsigned char> out;
    sim::Item it;
    // The condition does the work: skipped packets are drawn and discarded, ending early if the
    // source runs out.
    for (int i = 0; i < skip && src.next(it, scratch); ++i) {
    }
    for (int i = 0; i < records && src.next(it, scratch); ++i) {
        const std::size_t at = out.size();
        // Resizing may move the storage, so the place is kept as an offset and the span is taken
        // afterwards.
        out.resize(at + sim::record_size(it.bytes.size()));
        sim::write_packet_record(std::span<unsigned char>(out).subspan(at), it.annot, it.bytes);
    }
    return out;
}

std::size_t packet_bytes(const std::vector<unsigned char> &delivery)
{
    std::size_t n = 0;
    prog::rec::Walk walk(delivery);
    prog::rec::Record r;
    while (walk.next(r))
        n += r.packet().size();
    return n;
}

SinkDirectories::SinkDirectories(const std::vector<unsigned char> &delivery, const prog::PassTime &start_tim)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so this needs to be a writable string and holds the real
    // name afterwards.
    std::string pattern = (fs::temp_directory_path() / "zak_micro.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    root_ = pattern;
    const std::string root = pattern + "/";
    const std::array<std::pair<const char *, const char *>, 4> dirs{{{"SBAND_ARCHIVE", "sband/"},
                                                                     {"XBAND_ARCHIVE", "xband/"},
                                                                     {"DUMP_ARCHIVE", "dump/"},
                                                                     {"ZAKN_LOG", "log/"}}};
    for (const auto &[var, sub] : dirs) {
        // The trailing slash stays in the variable's value.
        fs::create_directories(root + sub);
        ::setenv(var, (root + sub).c_str(), 1);
    }
    prog::rec::Walk walk(delivery);
    prog::rec::Record r;
    while (walk.next(r)) {
        // The band is not looked at, so the name is linked in all three directories.
        // create_symlink throws if a name exists, so no two records may give the same one.
        const std::string name = prog::archive_name(r);
        for (const char *sub : {"sband/", "xband/", "dump/"})
            fs::create_symlink("/dev/null", root + sub + name);
    }
    fs::create_symlink("/dev/null", prog::RunLog::file_name(root + "log/", start_tim));
}

SinkDirectories::~SinkDirectories()
{
    std::error_code ec;
    // The error_code form does not throw on file system errors, and links are removed without
    // following them to /dev/null.
    std::filesystem::remove_all(root_, ec);
}

} // namespace bench
