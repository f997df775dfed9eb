#include "join.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace refill {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t fnv1a64(std::span<const std::uint8_t> b)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t c : b)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Owns a descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::string dir_of(const std::string &path) { return path.substr(0, path.find_last_of('/') + 1); }
std::string base_of(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

bool write_all(int fd, std::span<const std::uint8_t> b)
{
    while (!b.empty()) {
        const ssize_t n = ::write(fd, b.data(), b.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        b = b.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

void sync_dir(const std::string &dir)
{
    Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0)
        ::fsync(d.get());
}

// Writes bytes to a new hidden file beside `path` and syncs it; returns its
// name, or "" with errno set.
std::string write_beside(const std::string &path, std::span<const std::uint8_t> bytes, mode_t mode)
{
    const std::string tmp = dir_of(path) + "." + base_of(path) + ".join." + std::to_string(::getpid());
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (f.get() < 0)
        return {};
    if (!write_all(f.get(), bytes) || ::fsync(f.get()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        return {};
    }
    return tmp;
}

// The packets the pass holds, found by their bytes.
class Held {
public:
    struct Loc {
        std::size_t file = 0, packet = 0;
    };

    // Reads and indexes a pass file; false with errno set.
    bool add(const std::string &path)
    {
        Bytes bytes;
        if (!read_file(path, bytes))
            return false;
        files_.push_back({path, {}, 0, 0});
        index(files_.size() - 1, bytes);
        return true;
    }

    // Reads a pass file again after the join changed it.
    bool reindex(std::size_t file)
    {
        File &f = files_[file];
        for (std::size_t i = 0; i < f.packets.size(); ++i) {
            auto &v = by_hash_[f.hashes[i]];
            std::erase_if(v, [&](const Loc &l) { return l.file == file; });
        }
        Bytes bytes;
        if (!read_file(f.path, bytes))
            return false;
        index(file, bytes);
        if (cached_ == file)
            cached_.reset();
        return true;
    }

    std::optional<Loc> find(std::span<const std::uint8_t> packet)
    {
        const auto it = by_hash_.find(fnv1a64(packet));
        if (it == by_hash_.end())
            return std::nullopt;
        for (const Loc &l : it->second) {
            const PacketSpan s = files_[l.file].packets[l.packet];
            if (s.len != packet.size())
                continue;
            const Bytes *b = bytes_of(l.file);
            if (b != nullptr && b->size() >= s.off + s.len &&
                std::equal(packet.begin(), packet.end(), b->begin() + static_cast<std::ptrdiff_t>(s.off)))
                return l;
        }
        return std::nullopt;
    }

    const std::string &path(std::size_t file) const { return files_[file].path; }
    const std::vector<PacketSpan> &packets(std::size_t file) const { return files_[file].packets; }
    std::uint64_t size(std::size_t file) const { return files_[file].size; }
    std::uint64_t digest(std::size_t file) const { return files_[file].digest; }
    std::size_t count() const { return files_.size(); }

private:
    struct File {
        std::string path;
        std::vector<PacketSpan> packets;
        std::uint64_t size = 0, digest = 0;
        std::vector<std::uint64_t> hashes{};
    };

    void index(std::size_t file, const Bytes &bytes)
    {
        File &f = files_[file];
        std::size_t whole = 0;
        split_packets(bytes, f.packets, whole);  // a torn tail holds no packet
        f.size = bytes.size();
        f.digest = fnv1a64(bytes);
        f.hashes.clear();
        for (std::size_t i = 0; i < f.packets.size(); ++i) {
            const std::uint64_t h = fnv1a64(std::span(bytes).subspan(f.packets[i].off, f.packets[i].len));
            f.hashes.push_back(h);
            by_hash_[h].push_back({file, i});
        }
    }

    // The bytes of a pass file, one file kept at a time (a refill's held
    // packets mostly lie in one or two files).
    const Bytes *bytes_of(std::size_t file)
    {
        if (cached_ != file) {
            cached_.reset();
            if (!read_file(files_[file].path, cache_))
                return nullptr;
            cached_ = file;
        }
        return &cache_;
    }

    std::vector<File> files_;
    std::unordered_map<std::uint64_t, std::vector<Loc>> by_hash_;
    std::optional<std::size_t> cached_;
    Bytes cache_;
};

const std::string &dir_for(const ArchiveDirs &d, Kind k)
{
    return k == Kind::sband ? d.sband : k == Kind::xband ? d.xband : d.dump;
}

// The distinct directories of a set, in the order sband, xband, dump.
std::vector<std::string> distinct(const ArchiveDirs &d)
{
    std::vector<std::string> out;
    for (const std::string *s : {&d.sband, &d.xband, &d.dump})
        if (std::find(out.begin(), out.end(), *s) == out.end())
            out.push_back(*s);
    return out;
}

// A pass file the join is about to change, locked against the programs and
// checked to be as the join read it.
struct Target {
    std::size_t file = 0;
    Fd fd;
    Bytes bytes;
    mode_t mode = 0644;
};

class Joiner {
public:
    Joiner(const ArchiveDirs &pass, JoinResult &result) : pass_(pass), result_(result) {}

    bool index_pass()
    {
        for (const std::string &dir : distinct(pass_)) {
            std::vector<std::string> names;
            if (!archive_names(dir, names)) {
                result_.unreadable = dir + ": " + std::strerror(errno);
                return false;
            }
            for (const std::string &n : names)
                if (!held_.add(dir + n)) {
                    result_.unreadable = dir + n + ": " + std::strerror(errno);
                    return false;
                }
        }
        return true;
    }

    void join_file(const std::string &path);

private:
    bool lock(Target &t, std::string &why);
    bool refuse(JoinOutcome &o, const std::string &why)
    {
        o.what = JoinOutcome::What::refused;
        o.why = why;
        return false;
    }

    const ArchiveDirs &pass_;
    JoinResult &result_;
    Held held_;
};

bool Joiner::lock(Target &t, std::string &why)
{
    const std::string &path = held_.path(t.file);
    t.fd = Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (t.fd.get() < 0 || ::fstat(t.fd.get(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(t.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        why = "the pass file " + path + " is in use by a running program";
        return false;
    }
    t.mode = st.st_mode & 07777;
    t.bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < t.bytes.size()) {
        const ssize_t n = ::pread(t.fd.get(), t.bytes.data() + got, t.bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != held_.size(t.file) || static_cast<std::uint64_t>(st.st_size) != held_.size(t.file) ||
        fnv1a64(t.bytes) != held_.digest(t.file)) {
        why = "the pass file " + path + " changed while the join read it";
        return false;
    }
    return true;
}

void Joiner::join_file(const std::string &path)
{
    JoinOutcome o;
    o.refill_file = path;
    Bytes bytes;
    std::vector<PacketSpan> packets;
    std::size_t whole = 0;
    auto finish = [&] { result_.files.push_back(std::move(o)); };
    if (!read_file(path, bytes)) {
        refuse(o, std::string("cannot be read: ") + std::strerror(errno));
        return finish();
    }
    if (!split_packets(bytes, packets, whole)) {
        refuse(o, "not whole: its packets end at byte " + std::to_string(whole) + " of " +
                      std::to_string(bytes.size()));
        return finish();
    }
    o.packets = packets.size();
    const auto packet = [&](std::size_t i) { return std::span<const std::uint8_t>(bytes).subspan(packets[i].off, packets[i].len); };

    // Where each packet goes: held already, before the first held packet
    // (a new file), or after the last held packet before it.
    std::vector<std::size_t> leading;
    std::map<std::size_t, std::map<std::size_t, std::vector<std::size_t>>> after; // file -> packet -> refill packets
    std::optional<Held::Loc> anchor;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (auto l = held_.find(packet(i))) {
            ++o.held;
            anchor = l;
        } else if (anchor) {
            after[anchor->file][anchor->packet].push_back(i);
        } else {
            leading.push_back(i);
        }
    }
    if (o.held == o.packets) {
        o.what = JoinOutcome::What::nothing_new;
        return finish();
    }

    // Everything is checked before anything changes.
    std::string new_path;
    if (!leading.empty()) {
        new_path = dir_for(pass_, kind_of(apid_of(packet(leading.front())))) + base_of(path);
        struct stat st {};
        if (::lstat(new_path.c_str(), &st) == 0) {
            refuse(o, "the pass has a file " + new_path + " with other packets");
            return finish();
        }
    }
    std::vector<Target> targets;
    for (const auto &[file, runs] : after) {
        targets.push_back({file, Fd(), {}, 0644});
        std::string why;
        if (!lock(targets.back(), why)) {
            refuse(o, why);
            return finish();
        }
    }

    // A new file, linked in only under a free name.
    if (!leading.empty()) {
        Bytes content;
        for (const std::size_t i : leading)
            content.insert(content.end(), packet(i).begin(), packet(i).end());
        const std::string tmp = write_beside(new_path, content, 0644);
        if (tmp.empty()) {
            refuse(o, new_path + ": " + std::strerror(errno));
            return finish();
        }
        const int rc = ::link(tmp.c_str(), new_path.c_str());
        const int e = errno;
        ::unlink(tmp.c_str());
        if (rc != 0) {
            refuse(o, new_path + ": " + std::strerror(e));
            return finish();
        }
        sync_dir(dir_of(new_path));
        o.placed.push_back({new_path, leading.size(), true});
        held_.add(new_path);
    }
    // Pass files with the new packets put in after their held ones.
    for (Target &t : targets) {
        const auto &runs = after[t.file];
        const auto &held_packets = held_.packets(t.file);
        Bytes content;
        content.reserve(t.bytes.size());
        std::size_t added = 0, end = 0;
        for (std::size_t k = 0; k < held_packets.size(); ++k) {
            const PacketSpan s = held_packets[k];
            content.insert(content.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(s.off),
                           t.bytes.begin() + static_cast<std::ptrdiff_t>(s.off + s.len));
            end = s.off + s.len;
            if (auto r = runs.find(k); r != runs.end())
                for (const std::size_t i : r->second) {
                    content.insert(content.end(), packet(i).begin(), packet(i).end());
                    ++added;
                }
        }
        // A torn tail stays at the end, as it was.
        content.insert(content.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(end), t.bytes.end());
        const std::string &target = held_.path(t.file);
        const std::string tmp = write_beside(target, content, t.mode);
        if (tmp.empty() || ::rename(tmp.c_str(), target.c_str()) != 0) {
            const int e = errno;
            if (!tmp.empty())
                ::unlink(tmp.c_str());
            // What is placed stays (a later join finds it held and goes on).
            std::string why = target + ": " + std::strerror(e);
            for (const auto &p : o.placed)
                why += "; " + std::to_string(p.packets) + " packets are in " + p.pass_file + " already";
            refuse(o, why);
            return finish();
        }
        sync_dir(dir_of(target));
        t.fd.reset();
        held_.reindex(t.file);
        o.placed.push_back({target, added, false});
    }
    o.what = JoinOutcome::What::joined;
    finish();
}

} // namespace

bool JoinResult::all_joined() const
{
    return unreadable.empty() &&
           std::none_of(files.begin(), files.end(), [](const JoinOutcome &o) { return o.what == JoinOutcome::What::refused; });
}

JoinResult join_refill(const ArchiveDirs &pass, const ArchiveDirs &refill)
{
    JoinResult result;
    Joiner j(pass, result);
    if (!j.index_pass())
        return result;
    for (const std::string &dir : distinct(refill)) {
        std::vector<std::string> names;
        if (!archive_names(dir, names)) {
            result.unreadable = dir + ": " + std::strerror(errno);
            return result;
        }
        for (const std::string &n : names)
            j.join_file(dir + n);
    }
    return result;
}

} // namespace refill
