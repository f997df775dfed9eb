// mem_files.cpp - files, descriptors and the monitor's socket in memory
// (mem_files.h), and the C library calls that reach them.
#include "mem_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <limits>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace fuzz::mem {

namespace {

// Descriptor numbers in memory start here, far above any the kernel gives.
constexpr int FD_BASE = 1 << 30;
// Paired with Node::ino, this identifies a file: the device is the same for every file in memory,
// so the inode number alone tells two of them apart.
constexpr dev_t DEVICE = 0x7a6b;  // st_dev of every file in memory
constexpr blksize_t BLOCK = 4096;
// Slots that install() makes ready. It is not a ceiling: new_node() appends when more are needed.
constexpr std::size_t PREPARED_FILES = 256;

// A file or the monitor's socket, kept apart from its name and its descriptors as an inode is.
// Descriptions refer to a node by its index in State::nodes, so a node keeps its slot while any of
// them is open, even after its name is gone.
struct Node {
    bool named = false;        // has a name (not unlinked, not forgotten)
    bool socket = false;
    std::string path;
    std::size_t path_hash = 0;
    std::vector<unsigned char> bytes;
    // Taken from State::next_ino, which reset() does not turn back, so a reused slot still gets a
    // new inode number.
    ino_t ino = 0;
    timespec ctime{};
    int opens = 0;             // open file descriptions on it
    // flock: the open file description holding the exclusive lock, or the
    // number holding shared ones
    int lock_owner = -1;
    // Counts descriptions, not descriptors: duplicates of one descriptor share a single lock.
    int shared_locks = 0;
};

// What one open() creates: the offset, the status flags and the flock belong here and are shared
// by every descriptor duplicated from it. A slot with refs == 0 is free for new_description() to
// take.
struct Description {
    int node = -1;
    int refs = 0;              // descriptors on it
    int access = O_WRONLY;     // O_RDONLY, O_WRONLY or O_RDWR
    int status = 0;            // O_APPEND | O_NONBLOCK
    std::size_t offset = 0;
    int lock = 0;              // LOCK_EX, LOCK_SH or 0
};

// Slot i of State::fds stands for the descriptor number FD_BASE + i.
struct Descriptor {
    int description = -1;      // -1: free
    bool cloexec = false;
};

// Everything the calls below share. Nodes, descriptions and descriptors refer to each other by
// index, not by pointer, because the vectors may move when they grow.
struct State {
    bool on = false;
    std::string root;
    std::vector<std::string> dirs;
    std::vector<Node> nodes;    // storage reused across inputs
    // Slots below this are in use or unlinked; those above only keep their storage for later
    // files.
    std::size_t nodes_used = 0;
    std::vector<Description> descriptions;
    std::vector<Descriptor> fds;
    std::size_t open = 0;
    ino_t next_ino = 1;
    // Limit on `stored`; 0 means no limit. The socket's bytes are not counted.
    std::size_t capacity = 0;
    std::size_t stored = 0;     // bytes held by all files
    int socket_node = -1;
    // Value that `room` returns to on a poll; 0 means the socket takes everything.
    std::size_t send_limit = 0;
    std::size_t room = 0;       // what the socket takes before the peer reads
};

// A local static is built on first use, so a call such as open() made by another file's static
// initialiser already finds a constructed State.
State &st()
{
    static State s;
    return s;
}

int report_fd = STDERR_FILENO;

// Ends the process when a program uses something memory does not imitate, so that a target cannot
// go on with a wrong result. The message bypasses stdio and goes straight to the C library's
// write.
[[noreturn]] void unserved(const char *what)
{
    std::array<char, 160> text{};
    const int n = std::snprintf(text.data(), text.size(),
                                "mem_files: %s on a file in memory is not served (fuzz/mem_files.cpp)\n", what);
    // A plain write() here would call the definition in this file; RTLD_NEXT finds the one behind
    // it.
    static const auto write_out = reinterpret_cast<ssize_t (*)(int, const void *, size_t)>(::dlsym(RTLD_NEXT, "write"));
    // snprintf returns the length the whole text would have had, which can exceed the buffer, so
    // the count is cut to the 159 characters that fit before the terminator.
    if (write_out != nullptr && n > 0)
        (void)write_out(report_fd, text.data(), std::min(static_cast<std::size_t>(n), text.size() - 1));
    std::abort();
}

// The C library's own function of that name.
template <typename F>
F real(const char *name)
{
    // RTLD_NEXT skips this file's own definition of the name. Without that the wrapper would find
    // itself and recurse.
    void *f = ::dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "mem_files: no %s in the C library\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

// A plain prefix test on the text of the path: nothing is normalised, so a relative path to the
// same place is not recognised. The root ends with "/", so the root's name without its slash is
// not matched and goes to the C library.
bool in_memory(const char *path)
{
    const State &s = st();
    return s.on && path != nullptr && std::strncmp(path, s.root.c_str(), s.root.size()) == 0;
}

// Looks at the number alone. Negative numbers and those the kernel gives are below FD_BASE and go
// on to the C library.
bool is_fake_fd(int fd)
{
    return fd >= FD_BASE;
}

// Null for a number that is closed or was not given out; callers turn that into EBADF. The pointer
// holds only until new_fd() grows the table.
Descriptor *descriptor(int fd)
{
    State &s = st();
    const auto i = static_cast<std::size_t>(fd - FD_BASE);
    if (i >= s.fds.size() || s.fds[i].description < 0)
        return nullptr;
    return &s.fds[i];
}

Description *description_of(int fd)
{
    Descriptor *d = descriptor(fd);
    return d == nullptr ? nullptr : &st().descriptions[static_cast<std::size_t>(d->description)];
}

Node &node_of(const Description &d)
{
    return st().nodes[static_cast<std::size_t>(d.node)];
}

// The coarse clock is cheap to read but moves in ticks, so two changes close together can carry
// the same time.
timespec now()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t;
}

// Takes the next slot and sets each field again, because the slot may hold a file of an earlier
// input; clear() keeps the allocated storage. Adding a slot can move all nodes, so no Node
// reference may be held across this call.
int new_node(std::string_view path, bool socket)
{
    State &s = st();
    if (s.nodes_used == s.nodes.size())
        s.nodes.emplace_back();
    Node &n = s.nodes[s.nodes_used];
    // The socket has no name, so find_node() cannot return it for a path.
    n.named = !socket;
    n.socket = socket;
    n.path = path;
    n.path_hash = std::hash<std::string_view>{}(path);
    n.bytes.clear();
    n.ino = s.next_ino++;
    n.ctime = now();
    n.opens = 0;
    n.lock_owner = -1;
    n.shared_locks = 0;
    return static_cast<int>(s.nodes_used++);
}

// Compares the hash first and the text only when it agrees. Unlinked nodes are passed over, so
// creating a file again under the same name makes a new node while old descriptors keep the old
// one.
int find_node(std::string_view path)
{
    State &s = st();
    const std::size_t h = std::hash<std::string_view>{}(path);
    for (std::size_t i = 0; i < s.nodes_used; ++i)
        if (s.nodes[i].named && s.nodes[i].path_hash == h && s.nodes[i].path == path)
            return static_cast<int>(i);
    return -1;
}

// Takes a directory with or without its final "/". With the root "/mem/", the path "/mem" has 4
// characters, 4 + 1 equals the root's 5 and the root starts with it, so it matches; "/me" fails on
// the length.
bool is_dir(std::string_view path)
{
    const State &s = st();
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.size() + 1 == s.root.size() && s.root.starts_with(path))
        return true;
    for (const std::string &d : s.dirs)
        if (path.size() + 1 == d.size() && d.starts_with(path))
            return true;
    return false;
}

// The directory of a path in memory exists: the root or one of its
// subdirectories.
bool dir_exists(std::string_view path)
{
    // For "/mem/a/x" the part kept is "/mem/a/", which must be the root or one of the listed
    // subdirectories.
    const std::size_t slash = path.rfind('/');
    return slash != std::string_view::npos && is_dir(path.substr(0, slash + 1));
}

// Gives the lowest free number not below `from`, as the kernel does for F_DUPFD. A smaller `from`
// is raised to FD_BASE, so a duplicate of a descriptor in memory is still recognised as one.
int new_fd(int description, bool cloexec, int from = FD_BASE)
{
    State &s = st();
    std::size_t i = static_cast<std::size_t>(std::max(from, FD_BASE) - FD_BASE);
    while (i < s.fds.size() && s.fds[i].description >= 0)
        ++i;
    if (i >= s.fds.size())
        s.fds.resize(i + 1);
    s.fds[i] = Descriptor{description, cloexec};
    ++s.descriptions[static_cast<std::size_t>(description)].refs;
    ++s.open;
    return FD_BASE + static_cast<int>(i);
}

// The new description has refs == 0 and its slot still counts as free until new_fd() takes a
// reference, so the two calls must follow each other directly. The node's `opens` rises here once
// and falls in mem_close() when the last descriptor goes.
int new_description(int node, int access, int status)
{
    State &s = st();
    std::size_t i = 0;
    while (i < s.descriptions.size() && s.descriptions[i].refs > 0)
        ++i;
    if (i == s.descriptions.size())
        s.descriptions.emplace_back();
    s.descriptions[i] = Description{node, 0, access, status, 0, 0};
    ++s.nodes[static_cast<std::size_t>(node)].opens;
    return static_cast<int>(i);
}

// `index` must be the place of `d` in State::descriptions, since that is what lock_owner records.
// Without a lock held it changes nothing.
void unlock(Description &d, int index)
{
    Node &n = node_of(d);
    if (d.lock == LOCK_EX && n.lock_owner == index)
        n.lock_owner = -1;
    else if (d.lock == LOCK_SH && n.shared_locks > 0)
        --n.shared_locks;
    d.lock = 0;
}

// The one place where a file's length changes, which keeps `stored` in step: with 100 bytes
// stored, a file going from 10 to 30 gives 100 - 10 + 30 = 120. Bytes added by growth are zero.
void set_size(Node &n, std::size_t size)
{
    State &s = st();
    s.stored = s.stored - n.bytes.size() + size;
    n.bytes.resize(size);
    n.ctime = now();
}

// Lets a call set errno and return -1 in one statement.
int fail(int err)
{
    errno = err;
    return -1;
}

// Makes its checks before it changes anything, so a refused open neither creates nor truncates a
// file. The mode is ignored; fill_stat() reports fixed permissions.
int mem_open(const char *path, int flags, mode_t)
{
    constexpr int known = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW |
                          O_NONBLOCK | O_NOCTTY | O_DIRECTORY;
    // An unknown flag stops the run instead of being silently dropped.
    if ((flags & ~known) != 0)
        unserved("an open flag");
    const std::string_view p(path);
    // A directory is not opened in memory (a run's lock on its archive
    // directory then falls back to no lock, as where the open fails).
    if (is_dir(p))
        return fail((flags & O_ACCMODE) != O_RDONLY ? EISDIR : ENOTSUP);
    if ((flags & O_DIRECTORY) != 0)
        return fail(ENOTDIR);
    if (!dir_exists(p))
        return fail(ENOENT);
    int node = find_node(p);
    if (node >= 0 && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0)
        return fail(EEXIST);
    if (node < 0) {
        if ((flags & O_CREAT) == 0)
            return fail(ENOENT);
        node = new_node(p, false);
    }
    const int access = flags & O_ACCMODE;
    // Truncation keeps the node and its inode number, so descriptors already open on the file see
    // it become empty.
    if ((flags & O_TRUNC) != 0 && access != O_RDONLY)
        set_size(st().nodes[static_cast<std::size_t>(node)], 0);
    // Only these two flags matter after the open; the others have done their work by now.
    const int d = new_description(node, access, flags & (O_APPEND | O_NONBLOCK));
    return new_fd(d, (flags & O_CLOEXEC) != 0);
}

// Frees the number at once, but the description lives until its last descriptor is closed. The
// node and its bytes stay, so that a target can look at them afterwards.
int mem_close(int fd)
{
    State &s = st();
    Descriptor *fdp = descriptor(fd);
    if (fdp == nullptr)
        return fail(EBADF);
    const int index = fdp->description;
    Description &d = s.descriptions[static_cast<std::size_t>(index)];
    fdp->description = -1;
    --s.open;
    // After an open and one F_DUPFD refs is 2: the first close leaves the lock held, the second
    // releases it.
    if (--d.refs == 0) {
        unlock(d, index);
        --node_of(d).opens;
    }
    return 0;
}

// Serves both write() and send(). Like the real calls it may take fewer bytes than offered, and
// callers must go on from the count returned.
ssize_t mem_write(int fd, const void *buf, std::size_t n)
{
    State &s = st();
    Description *d = description_of(fd);
    if (d == nullptr || d->access == O_RDONLY)
        return fail(EBADF);
    Node &node = node_of(*d);
    const auto *bytes = static_cast<const unsigned char *>(buf);
    if (node.socket) {
        // With a limit of 100, a write of 150 takes 100 and leaves no room; the next one fails
        // with EAGAIN until poll() gives the room back.
        if (s.send_limit != 0) {
            if (s.room == 0)
                return fail(EAGAIN);
            n = std::min(n, s.room);
            s.room -= n;
        }
        node.bytes.insert(node.bytes.end(), bytes, bytes + n);
        return static_cast<ssize_t>(n);
    }
    // In append mode the end is looked up at each write, so data written through another
    // descriptor is not overwritten.
    const std::size_t at = (d->status & O_APPEND) != 0 ? node.bytes.size() : d->offset;
    const std::size_t end = at + n;
    // Only bytes past the present end need space; overwriting is free.
    const std::size_t growth = end > node.bytes.size() ? end - node.bytes.size() : 0;
    if (s.capacity != 0 && s.stored + growth > s.capacity) {
        const std::size_t free = s.capacity > s.stored ? s.capacity - s.stored : 0;
        // A disk that fills up takes what fits. With a file of 10 bytes, offset 6, n = 10 and 2
        // bytes free, growth is 6 and fits is 10 - (6 - 2) = 6: four bytes overwritten and two
        // added.
        const std::size_t fits = n - (growth - std::min(growth, free));
        if (fits == 0)
            return fail(ENOSPC);
        n = fits;
    }
    // Must come before the copy: growing can move the buffer, and the copy needs the full length
    // to exist.
    if (at + n > node.bytes.size())
        set_size(node, at + n);
    std::memcpy(node.bytes.data() + at, bytes, n);
    // set_size() stamps the time only when the file grows, so a write inside the file needs this.
    node.ctime = now();
    d->offset = at + n;
    return static_cast<ssize_t>(n);
}

void fill_stat(const Node &n, struct stat *out)
{
    *out = {};
    out->st_dev = DEVICE;
    out->st_ino = n.ino;
    out->st_mode = (n.socket ? S_IFSOCK : S_IFREG) | 0644;
    // A descriptor whose file has been unlinked sees a link count of 0, by which a program can
    // tell that the name is gone.
    out->st_nlink = n.named ? 1 : 0;
    static const uid_t uid = ::getuid();
    static const gid_t gid = ::getgid();
    out->st_uid = uid;
    out->st_gid = gid;
    out->st_size = static_cast<off_t>(n.bytes.size());
    out->st_blksize = BLOCK;
    // st_blocks counts units of 512 bytes, rounded up: 513 bytes give 2.
    out->st_blocks = static_cast<blkcnt_t>((n.bytes.size() + 511) / 512);
    // One stamp serves as all three times; nothing tracks them separately.
    out->st_atim = out->st_mtim = out->st_ctim = n.ctime;
}

// Locks belong to the description, as with the real flock: two opens of one file conflict even
// inside one process, while duplicates share the lock.
int mem_flock(int fd, int op)
{
    State &s = st();
    Descriptor *fdp = descriptor(fd);
    if (fdp == nullptr)
        return fail(EBADF);
    const int index = fdp->description;
    Description &d = s.descriptions[static_cast<std::size_t>(index)];
    Node &n = node_of(d);
    const int kind = op & ~LOCK_NB;
    if (kind == LOCK_UN) {
        unlock(d, index);
        return 0;
    }
    if (kind != LOCK_EX && kind != LOCK_SH)
        return fail(EINVAL);
    // The caller's own shared lock does not stand in the way of an exclusive one: alone, 1 > 1 is
    // false and it is granted; with a second holder, 2 > 1 refuses it.
    const bool held_elsewhere = (n.lock_owner >= 0 && n.lock_owner != index) ||
                                (kind == LOCK_EX && n.shared_locks > (d.lock == LOCK_SH ? 1 : 0));
    if (held_elsewhere) {
        if ((op & LOCK_NB) == 0)
            unserved("a flock that would wait for this process itself");
        return fail(EWOULDBLOCK);
    }
    // Dropped only after the conflict test, so a refused change from shared to exclusive leaves
    // the old lock in place.
    unlock(d, index);
    d.lock = kind;
    if (kind == LOCK_EX)
        n.lock_owner = index;
    else
        ++n.shared_locks;
    return 0;
}

// The status flags are set on the description and so change for every duplicate; close-on-exec
// belongs to the one descriptor.
int mem_fcntl(int fd, int cmd, long arg)
{
    Descriptor *fdp = descriptor(fd);
    if (fdp == nullptr)
        return fail(EBADF);
    Description &d = st().descriptions[static_cast<std::size_t>(fdp->description)];
    switch (cmd) {
    case F_GETFL:
        return d.access | d.status;
    case F_SETFL:
        // Replaces both flags, so a caller that wants to keep one must pass it again.
        d.status = static_cast<int>(arg) & (O_APPEND | O_NONBLOCK);
        return 0;
    case F_GETFD:
        return fdp->cloexec ? FD_CLOEXEC : 0;
    case F_SETFD:
        fdp->cloexec = (arg & FD_CLOEXEC) != 0;
        return 0;
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
        return new_fd(fdp->description, cmd == F_DUPFD_CLOEXEC, static_cast<int>(arg));
    default:
        unserved("this fcntl command");
    }
}

// Changes the length only; the offsets of open descriptions stay where they are. Unlike a write,
// growth past the capacity is refused whole.
int mem_ftruncate(int fd, off_t len)
{
    Description *d = description_of(fd);
    if (d == nullptr || d->access == O_RDONLY)
        return fail(EBADF);
    if (len < 0)
        return fail(EINVAL);
    Node &n = node_of(*d);
    if (n.socket)
        return fail(EINVAL);
    const auto size = static_cast<std::size_t>(len);
    State &s = st();
    if (s.capacity != 0 && size > n.bytes.size() && s.stored + (size - n.bytes.size()) > s.capacity)
        return fail(ENOSPC);
    set_size(n, size);
    return 0;
}

} // namespace

// Turns the service on. `root` must end with "/", which in_memory() and is_dir() rely on, and
// `subdirs` are names without a final slash. Each level has to be listed: "a/b" alone does not
// make "a" a directory.
void install(const std::string &root, std::span<const std::string> subdirs)
{
    State &s = st();
    s.root = root;
    s.dirs.clear();
    for (const std::string &d : subdirs)
        s.dirs.push_back(root + d + "/");
    // Room for the files and descriptors of any usual input made now, so
    // that a run allocates nothing that outlives it (the fuzzer takes memory
    // kept from one input to the next for a leak, and checks).
    s.nodes.resize(PREPARED_FILES);
    for (Node &n : s.nodes) {
        n.path.reserve(128);
        n.bytes.reserve(512);
    }
    s.descriptions.reserve(64);
    s.fds.reserve(64);
    s.on = true;
}

// Switches the recognition of paths only. Descriptors already open in memory are known by their
// number and go on being served.
void set_active(bool on)
{
    st().on = on;
}

bool active()
{
    return st().on;
}

// Forgets the files between inputs. The capacity, the send limit and the active switch stay as
// they were set.
void reset()
{
    State &s = st();
    for (std::size_t i = 0; i < s.nodes_used; ++i)
        s.nodes[i].named = false;
    // Nodes an open descriptor still refers to stay; the rest are reused.
    bool in_use = false;
    for (std::size_t i = 0; i < s.nodes_used; ++i)
        in_use = in_use || s.nodes[i].opens > 0;
    // Starting again at slot 0 while a descriptor is open would put a new file under it, so new
    // nodes are then added after the old ones.
    if (!in_use)
        s.nodes_used = 0;
    s.stored = 0;
    s.socket_node = -1;
}

// 0 lifts the limit. Setting it below what is stored removes nothing; files can then be
// overwritten but not grown.
void set_capacity(std::size_t bytes)
{
    st().capacity = bytes;
}

// Makes a descriptor that stands for the link to the monitor, with its full room available. What
// is sent collects in a new node, and received() shows that of the latest socket.
int socket()
{
    State &s = st();
    s.socket_node = new_node("(monitor)", true);
    s.room = s.send_limit;
    const int d = new_description(s.socket_node, O_RDWR, 0);
    return new_fd(d, true);
}

// Still available after the descriptor is closed, until reset(). The reference must not be kept
// across a call that creates a file or socket, since the nodes may move.
const std::vector<unsigned char> &received()
{
    static const std::vector<unsigned char> none;
    State &s = st();
    return s.socket_node < 0 ? none : s.nodes[static_cast<std::size_t>(s.socket_node)].bytes;
}

// Takes effect at once, also for a socket already open, whose room is refilled.
void set_send_limit(std::size_t bytes)
{
    State &s = st();
    s.send_limit = bytes;
    s.room = bytes;
}

void report_to(int fd)
{
    report_fd = fd;
}

// Counts descriptors in memory alone; comparing it before and after a run shows whether one was
// left open.
std::size_t open_descriptors()
{
    return st().open;
}

// The bound for the index of file_path() and file_bytes(), which do not check it. Sockets and
// unlinked files are counted too; file_path() gives an empty name for them, so a walk over the
// files can skip them.
std::size_t file_count()
{
    return st().nodes_used;
}

const std::string &file_path(std::size_t i)
{
    static const std::string none;
    const Node &n = st().nodes[i];
    return n.named ? n.path : none;
}

// A view into the node, good until the file is written, truncated or its slot moves or is reused.
std::span<const unsigned char> file_bytes(std::size_t i)
{
    return st().nodes[i].bytes;
}

} // namespace fuzz::mem

// The C library's calls, served from memory for the paths and descriptors
// above, handed on otherwise.
namespace {

using namespace fuzz::mem;

// True for a closed number as well, so a use after close gets its EBADF from the tables here.
bool mine(int fd)
{
    return is_fake_fd(fd);
}

} // namespace

extern "C" {

// Defined with the C library's name and linkage, so the program's own calls arrive here first. The
// wrappers below follow the same pattern: memory if the path or number belongs to it, else the
// next definition.
int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (in_memory(path))
        return mem_open(path, flags, mode);
    // Looked up at the first call that needs it and kept, so later calls skip dlsym.
    static const auto next = real<int (*)(const char *, int, ...)>("open");
    return next(path, flags, mode);
}

// The name under which code built for 64-bit file offsets may reach open(); both must be covered,
// or such a call would miss the files in memory.
int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (in_memory(path))
        return mem_open(path, flags, mode);
    static const auto next = real<int (*)(const char *, int, ...)>("open64");
    return next(path, flags, mode);
}

int close(int fd)
{
    if (mine(fd))
        return mem_close(fd);
    static const auto next = real<int (*)(int)>("close");
    return next(fd);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    if (mine(fd))
        return mem_write(fd, buf, n);
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    return next(fd, buf, n);
}

// The checks tell a closed number (EBADF) from a regular file (ENOTSOCK). The flags play no part
// for the socket in memory.
ssize_t send(int fd, const void *buf, size_t n, int flags)
{
    if (mine(fd)) {
        Description *d = description_of(fd);
        if (d == nullptr)
            return fail(EBADF);
        if (!node_of(*d).socket)
            return fail(ENOTSOCK);
        return mem_write(fd, buf, n);
    }
    static const auto next = real<ssize_t (*)(int, const void *, size_t, int)>("send");
    return next(fd, buf, n, flags);
}

int fstat(int fd, struct stat *out)
{
    if (mine(fd)) {
        Description *d = description_of(fd);
        if (d == nullptr)
            return fail(EBADF);
        fill_stat(node_of(*d), out);
        return 0;
    }
    static const auto next = real<int (*)(int, struct stat *)>("fstat");
    return next(fd, out);
}

int lstat(const char *path, struct stat *out)
{
    if (in_memory(path)) {
        // Directories have no node, so their entry is filled in by hand and their inode number is
        // 0.
        if (is_dir(path)) {
            *out = {};
            out->st_dev = DEVICE;
            out->st_mode = S_IFDIR | 0755;
            out->st_nlink = 2;
            return 0;
        }
        const int n = find_node(path);
        if (n < 0)
            return fail(ENOENT);
        fill_stat(st().nodes[static_cast<std::size_t>(n)], out);
        return 0;
    }
    static const auto next = real<int (*)(const char *, struct stat *)>("lstat");
    return next(path, out);
}

int flock(int fd, int op)
{
    if (mine(fd))
        return mem_flock(fd, op);
    static const auto next = real<int (*)(int, int)>("flock");
    return next(fd, op);
}

int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    const long arg = va_arg(ap, long);
    va_end(ap);
    if (mine(fd))
        return mem_fcntl(fd, cmd, arg);
    static const auto next = real<int (*)(int, int, ...)>("fcntl");
    return next(fd, cmd, arg);
}

int ftruncate(int fd, off_t len)
{
    if (mine(fd))
        return mem_ftruncate(fd, len);
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    return next(fd, len);
}

// Takes away the name only. Open descriptors keep the node and its bytes, and the same path can be
// created afresh.
int unlink(const char *path)
{
    if (in_memory(path)) {
        const int n = find_node(path);
        if (n < 0)
            return fail(is_dir(path) ? EISDIR : ENOENT);
        Node &node = st().nodes[static_cast<std::size_t>(n)];
        node.named = false;
        // The space counts as free from the unlink on, not from the last close.
        st().stored -= node.bytes.size();
        return 0;
    }
    static const auto next = real<int (*)(const char *)>("unlink");
    return next(path);
}

// The monitor's socket is always writable once its peer has read: a poll
// on it reads what was sent (the room comes back) and reports room.
int poll(struct pollfd *fds, nfds_t n, int timeout)
{
    bool any = false;
    for (nfds_t i = 0; i < n; ++i)
        any = any || mine(fds[i].fd);
    if (any) {
        // An array mixing numbers in memory with the kernel's would need both answers merged, so
        // only a single descriptor is served.
        if (n != 1)
            unserved("poll on several descriptors");
        Description *d = description_of(fds[0].fd);
        fds[0].revents = d == nullptr ? POLLNVAL : static_cast<short>(fds[0].events & POLLOUT);
        // Without this a sender that polls after EAGAIN would find no room again and make no
        // progress.
        st().room = st().send_limit;
        return 1;
    }
    static const auto next = real<int (*)(struct pollfd *, nfds_t, int)>("poll");
    return next(fds, n, timeout);
}

// Calls the programs do not make on these files today: stop rather than
// let the C library fail them with EBADF or ENOENT.
ssize_t read(int fd, void *buf, size_t n)
{
    if (mine(fd))
        unserved("read");
    static const auto next = real<ssize_t (*)(int, void *, size_t)>("read");
    return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
    if (mine(fd))
        unserved("pwrite");
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return next(fd, buf, n, at);
}

ssize_t writev(int fd, const struct iovec *iov, int n)
{
    if (mine(fd))
        unserved("writev");
    static const auto next = real<ssize_t (*)(int, const struct iovec *, int)>("writev");
    return next(fd, iov, n);
}

off_t lseek(int fd, off_t off, int whence)
{
    if (mine(fd))
        unserved("lseek");
    static const auto next = real<off_t (*)(int, off_t, int)>("lseek");
    return next(fd, off, whence);
}

int fsync(int fd)
{
    // There is no disk to wait for, so an open descriptor succeeds at once.
    if (mine(fd))
        return descriptor(fd) != nullptr ? 0 : fail(EBADF);
    static const auto next = real<int (*)(int)>("fsync");
    return next(fd);
}

int fdatasync(int fd)
{
    if (mine(fd))
        return descriptor(fd) != nullptr ? 0 : fail(EBADF);
    static const auto next = real<int (*)(int)>("fdatasync");
    return next(fd);
}

int dup(int fd)
{
    if (mine(fd))
        unserved("dup");
    static const auto next = real<int (*)(int)>("dup");
    return next(fd);
}

int dup2(int fd, int to)
{
    // Either side is enough to stop: the kernel knows neither the source nor the target number.
    if (mine(fd) || mine(to))
        unserved("dup2");
    static const auto next = real<int (*)(int, int)>("dup2");
    return next(fd, to);
}

FILE *fdopen(int fd, const char *mode)
{
    // A stream's reads and writes happen inside the C library and would not pass through the
    // wrappers here.
    if (mine(fd))
        unserved("fdopen");
    static const auto next = real<FILE *(*)(int, const char *)>("fdopen");
    return next(fd, mode);
}

int stat(const char *path, struct stat *out)
{
    if (in_memory(path))
        return lstat(path, out);  // no links in memory
    static const auto next = real<int (*)(const char *, struct stat *)>("stat");
    return next(path, out);
}

int rename(const char *from, const char *to)
{
    if (in_memory(from) || in_memory(to))
        unserved("rename");
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

int link(const char *from, const char *to)
{
    if (in_memory(from) || in_memory(to))
        unserved("link");
    static const auto next = real<int (*)(const char *, const char *)>("link");
    return next(from, to);
}

int symlink(const char *from, const char *to)
{
    // Only the new name is tested, because the target of a symbolic link is just text stored in
    // it.
    if (in_memory(to))
        unserved("symlink");
    static const auto next = real<int (*)(const char *, const char *)>("symlink");
    return next(from, to);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    // Stops for a full path under the root; a relative path with a kernel directory descriptor
    // goes to the C library.
    if (mine(dirfd) || in_memory(path))
        unserved("openat");
    static const auto next = real<int (*)(int, const char *, int, ...)>("openat");
    return next(dirfd, path, flags, mode);
}

int fstatat(int dirfd, const char *path, struct stat *out, int flags)
{
    if (mine(dirfd) || in_memory(path))
        unserved("fstatat");
    static const auto next = real<int (*)(int, const char *, struct stat *, int)>("fstatat");
    return next(dirfd, path, out, flags);
}

} // extern "C"

// AddressSanitizer's quarantine of freed memory, for the targets that link
// this file: 16 MB instead of 256. An input frees a few kilobytes, so a use
// after free within an input (or the next thousand) is caught as before;
// with the default, every allocation took memory the process had not
// touched for a while (a page fault and the allocator's refill each time),
// which cost more than the code under test. ASAN_OPTIONS still overrides.
extern "C" const char *__asan_default_options()
{
    // The sanitizer's runtime calls this function by name at start-up and reads the string in the
    // syntax of ASAN_OPTIONS.
    return "quarantine_size_mb=16";
}
