#include "join.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fnv1a.h"
#include "packet_header.h"

namespace refill {

namespace {

using Bytes = std::vector<std::uint8_t>;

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
    // Closes the descriptor; false with errno set when close fails.
    bool reset()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string sys_error(const std::string &what) { return what + ": " + std::strerror(errno); }

bool write_all(int fd, std::span<const std::uint8_t> b)
{
    while (!b.empty()) {
        const ssize_t n = ::write(fd, b.data(), b.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        b = b.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool sync_dir(const std::string &dir)
{
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return d.get() >= 0 && ::fsync(d.get()) == 0;
}

// The name a join writes a file's new content under, beside it.
std::string temp_name(const std::string &name) { return "." + name + ".join"; }

// A name a join wrote new content under (".NAME.join"; ".NAME.join.PID" of
// earlier joins).
bool is_temp_name(const std::string &name)
{
    if (name.size() < 7 || name[0] != '.')
        return false;
    const std::size_t at = name.rfind(".join");
    if (at == std::string::npos || at == 0)
        return false;
    const std::string rest = name.substr(at + 5);
    return rest.empty() || (rest.size() > 1 && rest[0] == '.' &&
                            std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Writes content to the temporary beside dir + name, syncs it and renames it
// to name: over the file when replace, else only when the name is free;
// with sync, the directory is synced after.
bool put_file(const std::string &dir, const std::string &name, std::span<const std::uint8_t> content, mode_t mode,
              bool replace, bool sync, std::string &err)
{
    const std::string path = dir + name, tmp = dir + temp_name(name);
    Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (f.get() < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
        f = Fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (f.get() < 0) {
        err = sys_error(tmp);
        return false;
    }
    bool ok = write_all(f.get(), content) && ::fsync(f.get()) == 0;
    ok = f.reset() && ok;
    if (ok && replace) {
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    } else if (ok) {
        ok = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
        if (!ok && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the exchange-free rename: link, then
            // unlink (the next join removes a temporary left with a link).
            ok = ::link(tmp.c_str(), path.c_str()) == 0 && ::unlink(tmp.c_str()) == 0;
        }
    }
    if (!ok) {
        err = sys_error(path);
        ::unlink(tmp.c_str());   // a temporary left here is removed by the next join
        return false;
    }
    if (sync && !sync_dir(dir)) {
        err = sys_error(dir);
        return false;
    }
    return true;
}

// A file of packets: its name, bytes and whole packets.
struct File {
    std::string name;
    Bytes bytes;
    std::vector<PacketSpan> packets;
    std::size_t outcome = 0;   // refill files: their outcome's index

    std::span<const std::uint8_t> packet(std::size_t i) const
    {
        return std::span<const std::uint8_t>(bytes).subspan(packets[i].off, packets[i].len);
    }
};

// A packet of a file, by the file's index and its own.
struct Ref {
    std::size_t file = 0, packet = 0;
};

// Packets found by their bytes.
class Index {
public:
    explicit Index(const std::vector<File> &files) : files_(files) {}
    // The value stored for a packet with these bytes.
    std::optional<std::size_t> find(std::span<const std::uint8_t> p) const
    {
        const auto range = map_.equal_range(station::fnv1a64(p));
        for (auto it = range.first; it != range.second; ++it) {
            const auto q = files_[it->second.first.file].packet(it->second.first.packet);
            if (std::equal(p.begin(), p.end(), q.begin(), q.end()))
                return it->second.second;
        }
        return std::nullopt;
    }
    void add(Ref r, std::size_t value)
    {
        map_.emplace(station::fnv1a64(files_[r.file].packet(r.packet)), std::pair{r, value});
    }

private:
    const std::vector<File> &files_;
    std::unordered_multimap<std::uint64_t, std::pair<Ref, std::size_t>> map_;
};

// "YYYYMMDD_hhmmssffff" moved on by a ten-thousandth of a second, within
// its day; nothing at the day's end.
std::optional<std::string> next_name(std::string n)
{
    if (n.size() != 19 || n[8] != '_' || !std::all_of(n.begin() + 9, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // digits from the right: ffff (10), ss (6, 10), mm (6, 10), hh (24)
    int frac = std::stoi(n.substr(15, 4)), s = std::stoi(n.substr(13, 2)), m = std::stoi(n.substr(11, 2)),
        h = std::stoi(n.substr(9, 2));
    if (++frac == 10000) {
        frac = 0;
        if (++s == 60) {
            s = 0;
            if (++m == 60) {
                m = 0;
                if (++h == 24)
                    return std::nullopt;
            }
        }
    }
    std::array<char, 32> tail{};
    std::snprintf(tail.data(), tail.size(), "%02d%02d%02d%04d", h, m, s, frac);
    return n.substr(0, 9) + tail.data();
}


// A pass file about to be rewritten or removed, locked against the
// programs and found as the join read it.
struct Locked {
    Fd fd;
    mode_t mode = 0644;
};

bool lock_file(const std::string &path, const Bytes &as_read, Locked &out, std::string &why)
{
    out.fd = Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (out.fd.get() < 0 || ::fstat(out.fd.get(), &st) != 0) {
        why = sys_error(path);
        return false;
    }
    if (::flock(out.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        why = "the pass file " + path + " is in use by a running program";
        return false;
    }
    out.mode = st.st_mode & 07777;
    Bytes now(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < now.size()) {
        const ssize_t n = ::pread(out.fd.get(), now.data() + got, now.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != now.size() || now != as_read) {
        why = "the pass file " + path + " changed while the join read it";
        return false;
    }
    return true;
}

// A packet of the laid-out sequence: held by the pass (a packet of a pass
// file, and its place among the held packets) or new (of a refill file).
struct Item {
    bool held = false;
    Ref ref;
    std::size_t held_index = 0;
};

// A file of the new layout: its name and its packets, [begin, end) of the
// sequence.
struct NewFile {
    std::string name;
    std::size_t begin = 0, end = 0;
};

// The order to write the changed files in: each once every file that takes
// packets from it is written (the files follow the sequence, so no two
// files take from each other; were they to, the first is written first).
std::vector<std::size_t> write_order(const std::vector<std::size_t> &changed, const std::map<std::string, std::size_t> &old,
                                     const std::map<std::size_t, std::map<std::size_t, std::size_t>> &gives,
                                     const std::vector<NewFile> &files, std::vector<bool> &done)
{
    std::vector<std::size_t> order;
    auto ready = [&](std::size_t k) {
        const auto it = old.find(files[k].name);
        if (it == old.end())
            return true;
        const auto to = gives.find(it->second);
        return to == gives.end() ||
               std::all_of(to->second.begin(), to->second.end(), [&](const auto &e) { return done[e.first]; });
    };
    while (order.size() < changed.size()) {
        std::optional<std::size_t> next;
        for (const std::size_t k : changed)
            if (!done[k] && (!next || ready(k))) {
                next = k;
                if (ready(k))
                    break;
            }
        order.push_back(*next);
        done[*next] = true;
    }
    return order;
}

// What a new layout changes: the files written (with their content), the
// pass files removed, and the held packets each pass file gives up to
// another file.
struct Changes {
    std::map<std::string, std::size_t> old;   // pass file name -> its index
    std::vector<Bytes> contents;              // of each new file
    std::vector<std::size_t> changed, removed;
    std::map<std::size_t, std::map<std::size_t, std::size_t>> gives;   // pass file -> new file -> packets
};

// One kind of the pass: its files and the refill's, laid out anew.
class KindJoin {
public:
    KindJoin(Kind kind, std::string dir, Rules rules, JoinResult &result)
        : kind_(kind), dir_(std::move(dir)), rules_(rules), result_(result)
    {
    }

    std::vector<File> pass;          // in name order
    std::vector<File> refill;        // the whole ones, in name order
    std::string refusal;             // why the kind cannot be laid out
    std::set<std::string> dir_names; // every name in the pass's directory

    void run();

private:
    std::vector<Ref> held_sequence() const;
    std::vector<Item> splice(const std::vector<Ref> &held, const Index &held_index);
    bool lay_out(const std::vector<Item> &seq, std::vector<NewFile> &files);
    std::optional<std::string> name_for(const Item &it, const Index &pass_first, const Index &refill_first,
                                        const std::set<std::string> &used);
    Bytes content(const std::vector<Item> &seq, const NewFile &f) const;
    void refuse(const std::string &why);
    std::span<const std::uint8_t> bytes(const Item &it) const
    {
        return it.held ? pass[it.ref.file].packet(it.ref.packet) : refill[it.ref.file].packet(it.ref.packet);
    }
    Changes changes(const std::vector<Item> &seq, const std::vector<NewFile> &files, const Index &held_index,
                    const std::vector<std::size_t> &file_of_held) const;
    bool write(const std::vector<NewFile> &files, const Changes &c);
    bool remove_emptied(const Changes &c);

    Kind kind_;
    std::string dir_;
    Rules rules_;
    JoinResult &result_;
};

// The refill files of the kind with new packets are refused; with none, the
// kind could not be mended and the join reports an error.
void KindJoin::refuse(const std::string &why)
{
    bool any = false;
    for (const File &f : refill) {
        JoinOutcome &o = result_.files[f.outcome];
        if (o.held < o.packets || o.held == 0) {
            o.what = JoinOutcome::What::refused;
            o.why = why;
            any = true;
        }
    }
    if (!any && result_.error.empty())
        result_.error = why;
}

// The packets of the pass files in their files' order; a packet held in two
// files (a crashed join's move) is kept in the later one, where the move put
// it. Within a file every packet is kept: a program that files repeats
// (real, bandfold) files the same bytes twice.
std::vector<Ref> KindJoin::held_sequence() const
{
    std::vector<Ref> out;
    Index seen(pass);
    for (std::size_t f = pass.size(); f-- > 0;) {
        for (std::size_t p = pass[f].packets.size(); p-- > 0;)
            if (const auto in = seen.find(pass[f].packet(p)); !in || *in == f)
                out.push_back({f, p});
        for (std::size_t p = 0; p < pass[f].packets.size(); ++p)
            if (!seen.find(pass[f].packet(p)))
                seen.add({f, p}, f);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// The held packets with the refill's new ones put in: after the held packet
// before them in the refill, or before the first held one after them; a
// refill that holds no packet of the pass goes in by its file's name.
std::vector<Item> KindJoin::splice(const std::vector<Ref> &held, const Index &held_index)
{
    std::map<std::size_t, std::vector<Ref>> before, after;
    std::vector<Ref> pending;
    std::optional<std::size_t> anchor;
    for (std::size_t f = 0; f < refill.size(); ++f) {
        JoinOutcome &o = result_.files[refill[f].outcome];
        for (std::size_t p = 0; p < refill[f].packets.size(); ++p) {
            if (const auto h = held_index.find(refill[f].packet(p))) {
                ++o.held;
                if (!anchor)
                    before[*h] = std::exchange(pending, {});
                anchor = h;
            } else if (anchor) {
                after[*anchor].push_back({f, p});
            } else {
                pending.push_back({f, p});
            }
        }
    }
    if (!pending.empty()) {
        const std::string &name = refill[pending.front().file].name;
        std::size_t at = 0;
        while (at < held.size() && pass[held[at].file].name <= name)
            ++at;
        auto &v = before[at];
        v.insert(v.begin(), pending.begin(), pending.end());
    }
    std::vector<Item> seq;
    auto put = [&](const std::map<std::size_t, std::vector<Ref>> &m, std::size_t i) {
        if (const auto it = m.find(i); it != m.end())
            for (const Ref &r : it->second)
                seq.push_back({false, r, 0});
    };
    for (std::size_t i = 0; i < held.size(); ++i) {
        put(before, i);
        seq.push_back({true, held[i], i});
        put(after, i);
    }
    put(before, held.size());
    return seq;
}

// The name of a file the item starts: the pass file's it starts, else the
// refill file's (when no other file of the pass has that name), else the
// name of the file that held it moved on to the first free name.
std::optional<std::string> KindJoin::name_for(const Item &it, const Index &pass_first, const Index &refill_first,
                                              const std::set<std::string> &used)
{
    const auto b = bytes(it);
    if (const auto f = pass_first.find(b); f && !used.count(pass[*f].name))
        return pass[*f].name;
    if (const auto f = refill_first.find(b); f && !used.count(refill[*f].name)) {
        if (!dir_names.count(refill[*f].name))
            return refill[*f].name;
        refusal = "the pass has a file " + dir_ + refill[*f].name + " with other packets";
        return std::nullopt;
    }
    const std::string &base = it.held ? pass[it.ref.file].name : refill[it.ref.file].name;
    std::optional<std::string> name = base;
    while (name && (used.count(*name) || dir_names.count(*name)))
        name = next_name(*name);
    if (!name)
        refusal = "no free file name in " + dir_ + " after " + base;
    return name;
}

// The files of the sequence by the program's rules, named; false (refusal
// set) when they cannot be named, or not in their order.
bool KindJoin::lay_out(const std::vector<Item> &seq, std::vector<NewFile> &files)
{
    Index pass_first(pass), refill_first(refill);
    for (std::size_t f = 0; f < pass.size(); ++f)
        pass_first.add({f, 0}, f);
    for (std::size_t f = 0; f < refill.size(); ++f)
        refill_first.add({f, 0}, f);
    FileStarts starts(rules_, kind_);
    std::set<std::string> used;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        if (!starts.next(bytes(seq[i])))
            continue;
        const auto name = name_for(seq[i], pass_first, refill_first, used);
        if (!name)
            return false;
        if (!files.empty()) {
            files.back().end = i;
            if (files.back().name >= *name) {
                refusal = "the files of " + dir_ + " cannot be named in their order: " + *name + " after " +
                          files.back().name;
                return false;
            }
        }
        used.insert(*name);
        files.push_back({*name, i, seq.size()});
    }
    return true;
}

Bytes KindJoin::content(const std::vector<Item> &seq, const NewFile &f) const
{
    Bytes out;
    for (std::size_t i = f.begin; i < f.end; ++i) {
        const auto b = bytes(seq[i]);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

void KindJoin::run()
{
    if (pass.empty() && refill.empty())
        return;
    if (!FileStarts(rules_, kind_).files_kind()) {
        if (!refill.empty())
            refuse(std::string("the filing rules of the pass (--rules) file no ") +
                   (kind_ == Kind::sband ? "S-band" : "dump") + " packets");
        return;
    }
    if (!refusal.empty())
        return refuse(refusal);
    const std::vector<Ref> held = held_sequence();
    Index held_index(pass);
    for (std::size_t i = 0; i < held.size(); ++i)
        held_index.add(held[i], i);
    const std::vector<Item> seq = splice(held, held_index);
    std::vector<NewFile> files;
    if (!lay_out(seq, files))
        return refuse(refusal);
    std::vector<std::size_t> file_of_held(held.size());
    for (std::size_t k = 0; k < files.size(); ++k)
        for (std::size_t i = files[k].begin; i < files[k].end; ++i)
            if (seq[i].held)
                file_of_held[seq[i].held_index] = k;
    const Changes c = changes(seq, files, held_index, file_of_held);
    if (!write(files, c)) {
        if (result_.error.empty())
            refuse(refusal);
        return;
    }
    for (const auto &[f, to] : c.gives)
        for (const auto &[k, n] : to)
            result_.moved.push_back({dir_ + pass[f].name, dir_ + files[k].name, n});
    // Where each refill file's new packets went.
    std::set<std::string> old_names;
    for (const File &f : pass)
        old_names.insert(f.name);
    for (std::size_t k = 0; k < files.size(); ++k)
        for (std::size_t i = files[k].begin; i < files[k].end; ++i) {
            if (seq[i].held)
                continue;
            JoinOutcome &o = result_.files[refill[seq[i].ref.file].outcome];
            const std::string path = dir_ + files[k].name;
            if (o.placed.empty() || o.placed.back().pass_file != path)
                o.placed.push_back({path, 0, !old_names.count(files[k].name)});
            ++o.placed.back().packets;
            o.what = JoinOutcome::What::joined;
        }
}

Changes KindJoin::changes(const std::vector<Item> &seq, const std::vector<NewFile> &files, const Index &held_index,
                          const std::vector<std::size_t> &file_of_held) const
{
    Changes c;
    for (std::size_t f = 0; f < pass.size(); ++f)
        c.old[pass[f].name] = f;
    c.contents.resize(files.size());
    std::set<std::string> names;
    for (std::size_t k = 0; k < files.size(); ++k) {
        names.insert(files[k].name);
        c.contents[k] = content(seq, files[k]);
        const auto it = c.old.find(files[k].name);
        if (it == c.old.end() || pass[it->second].bytes != c.contents[k])
            c.changed.push_back(k);
    }
    for (std::size_t f = 0; f < pass.size(); ++f) {
        if (!names.count(pass[f].name))
            c.removed.push_back(f);
        for (std::size_t p = 0; p < pass[f].packets.size(); ++p)
            if (const std::size_t k = file_of_held[*held_index.find(pass[f].packet(p))]; files[k].name != pass[f].name)
                ++c.gives[f][k];
    }
    return c;
}

// Writes the files that change, each file before those that give packets up
// to it, then removes the files whose packets all went elsewhere. False
// with refusal set when nothing was changed, or with the result's error set
// when the join stopped part-way.
bool KindJoin::write(const std::vector<NewFile> &files, const Changes &c)
{
    std::map<std::size_t, Locked> locks;
    for (const std::size_t k : c.changed)
        if (const auto it = c.old.find(files[k].name); it != c.old.end())
            if (!lock_file(dir_ + pass[it->second].name, pass[it->second].bytes, locks[it->second], refusal))
                return false;
    for (const std::size_t f : c.removed)
        if (!lock_file(dir_ + pass[f].name, pass[f].bytes, locks[f], refusal))
            return false;
    std::vector<bool> done(files.size(), true);
    for (const std::size_t k : c.changed)
        done[k] = false;
    const std::vector<std::size_t> order = write_order(c.changed, c.old, c.gives, files, done);
    auto gives_up = [&](std::size_t k) {
        const auto it = c.old.find(files[k].name);
        return it != c.old.end() && c.gives.count(it->second);
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t k = order[i];
        const auto it = c.old.find(files[k].name);
        const bool replace = it != c.old.end();
        // The renames of files that only take packets may reach the disk in
        // any order; the directory is synced before a file that gives some
        // up is renamed over, and after the last.
        const bool sync = i + 1 == order.size() || gives_up(order[i + 1]);
        std::string err;
        if (!put_file(dir_, files[k].name, c.contents[k], replace ? locks[it->second].mode : 0644, replace, sync, err)) {
            result_.error = err + ": the join stopped; join again to finish it";
            return false;
        }
    }
    return remove_emptied(c);
}

// The pass files whose packets all went elsewhere, removed last.
bool KindJoin::remove_emptied(const Changes &c)
{
    for (const std::size_t f : c.removed) {
        if (::unlink((dir_ + pass[f].name).c_str()) != 0) {
            result_.error = sys_error(dir_ + pass[f].name) + ": the join stopped; join again to finish it";
            return false;
        }
        result_.removed.push_back(dir_ + pass[f].name);
    }
    if (!c.removed.empty() && !sync_dir(dir_)) {
        result_.error = sys_error(dir_);
        return false;
    }
    return true;
}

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

// The pass's archive directories, each locked for this join, with what an
// earlier join left in the making removed: a temporary is either linked
// under its file's name already (the file is there) or its content is held
// in the files it was to replace (the order of the writes sees to that).
class PassLock {
public:
    bool take(const std::vector<std::string> &dirs, std::string &err)
    {
        for (const std::string &dir : dirs) {
            Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (d.get() < 0) {
                err = sys_error(dir);
                return false;
            }
            if (::flock(d.get(), LOCK_EX | LOCK_NB) != 0) {
                err = dir + ": another join into this pass is running";
                return false;
            }
            held_.push_back(std::move(d));
            if (!clean(dir, err))
                return false;
        }
        return true;
    }

private:
    static bool clean(const std::string &dir, std::string &err)
    {
        std::vector<std::string> names;
        if (!directory_names(dir, names)) {
            err = sys_error(dir + ": cannot be read");
            return false;
        }
        bool removed = false;
        for (const std::string &n : names)
            if (is_temp_name(n)) {
                if (::unlink((dir + n).c_str()) != 0 && errno != ENOENT) {
                    err = sys_error(dir + n);
                    return false;
                }
                removed = true;
            }
        if (removed && !sync_dir(dir)) {
            err = sys_error(dir);
            return false;
        }
        return true;
    }

    std::vector<Fd> held_;
};

// Reads a file and its whole packets; false with why set.
bool read_packets(const std::string &dir, const std::string &name, File &f, std::string &why)
{
    f.name = name;
    if (!read_file(dir + name, f.bytes)) {
        why = sys_error(dir + name + ": cannot be read");
        return false;
    }
    std::size_t whole = 0;
    if (!split_packets(f.bytes, f.packets, whole)) {
        why = "not whole: its packets end at byte " + std::to_string(whole) + " of " + std::to_string(f.bytes.size());
        return false;
    }
    return true;
}

using Kinds = std::array<std::unique_ptr<KindJoin>, 3>;

std::size_t slot(Kind k) { return k == Kind::sband ? 0 : k == Kind::xband ? 1 : 2; }

// The pass's files, each to the kind of its first packet when it lies in
// that kind's directory.
bool read_pass(const ArchiveDirs &pass, Kinds &kinds, std::string &err)
{
    for (const std::string &dir : distinct(pass)) {
        std::vector<std::string> all, names;
        if (!directory_names(dir, all) || !archive_names(dir, names)) {
            err = sys_error(dir + ": cannot be read");
            return false;
        }
        for (const std::string &n : names) {
            File f;
            std::string why;
            const bool whole = read_packets(dir, n, f, why);
            if (f.bytes.empty() && !whole) {
                err = why;
                return false;
            }
            if (f.packets.empty())
                continue;
            const Kind k = kind_of(station::packet_apid(f.packet(0)));
            if (dir_for(pass, k) != dir)
                continue;
            KindJoin &kj = *kinds[slot(k)];
            if (!whole && kj.refusal.empty())
                kj.refusal = "the pass file " + dir + n + " is " + why;
            kj.pass.push_back(std::move(f));
        }
        for (const Kind k : {Kind::sband, Kind::xband, Kind::dump})
            if (dir_for(pass, k) == dir)
                kinds[slot(k)]->dir_names.insert(all.begin(), all.end());
    }
    return true;
}

// The refill's whole files, each to the kind of its first packet.
bool read_refill(const ArchiveDirs &refill, Kinds &kinds, JoinResult &result)
{
    for (const std::string &dir : distinct(refill)) {
        std::vector<std::string> names;
        if (!archive_names(dir, names)) {
            result.error = sys_error(dir + ": cannot be read");
            return false;
        }
        for (const std::string &n : names) {
            JoinOutcome o;
            o.refill_file = dir + n;
            File f;
            if (!read_packets(dir, n, f, o.why)) {
                result.files.push_back(std::move(o));
                continue;
            }
            o.packets = f.packets.size();
            o.what = JoinOutcome::What::nothing_new;
            f.outcome = result.files.size();
            result.files.push_back(std::move(o));
            if (!f.packets.empty())
                kinds[slot(kind_of(station::packet_apid(f.packet(0))))]->refill.push_back(std::move(f));
        }
    }
    return true;
}

} // namespace

bool JoinResult::all_joined() const
{
    return error.empty() &&
           std::none_of(files.begin(), files.end(), [](const JoinOutcome &o) { return o.what == JoinOutcome::What::refused; });
}

JoinResult join_refill(const ArchiveDirs &pass, const ArchiveDirs &refill, Rules rules)
{
    JoinResult result;
    PassLock lock;
    if (!lock.take(distinct(pass), result.error))
        return result;
    Kinds kinds;
    for (const Kind k : {Kind::sband, Kind::xband, Kind::dump})
        kinds[slot(k)] = std::make_unique<KindJoin>(k, dir_for(pass, k), rules, result);
    if (!read_pass(pass, kinds, result.error) || !read_refill(refill, kinds, result))
        return result;
    for (auto &k : kinds) {
        k->run();
        if (!result.error.empty())
            break;
    }
    return result;
}

} // namespace refill
