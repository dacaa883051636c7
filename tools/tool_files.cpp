// Outputs of the command-line tools (see tool_files.h); inputs are read in
// tool_inputs.cpp.
#include "tools/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace toolfiles {
namespace {

// The loop below makes at most 41 lstat calls, so a chain of up to 40 links resolves and a longer
// one fails with ELOOP.
constexpr int MAX_SYMLINK_HOPS = 40;    // as the kernel's own limit
constexpr int MAX_PENDING = 64;         // temporary files an interrupt can remove
constexpr mode_t NEW_FILE_MODE = 0666;  // before the umask, as an ordinary create

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw FileError(path, what); }

// Examples: "a/b" gives "a", "b" gives ".", and "/b" gives "/", so the result can always be passed
// to realpath.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device and inode as "dev:ino". Two paths that reach the same file (a hard link, a symlink, "./x"
// and "x") get equal keys.
std::string identity(const struct stat& s) {
  return std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
}

// Follows symlinks to the path that is finally written; it may not exist yet
// (a dangling link is followed to the file it names).
std::string followLinks(const std::string& shown) {
  std::string path = shown;
  for (int hop = 0; hop <= MAX_SYMLINK_HOPS; ++hop) {
    struct stat s {};
    // lstat rather than stat, so the link itself is seen and its target can be read.
    if (lstat(path.c_str(), &s) != 0) {
      // A missing last step ends the walk: a dangling link yields the path it names, which is then
      // created.
      if (errno == ENOENT) return path;
      fail(shown, reason(errno));
    }
    if (!S_ISLNK(s.st_mode)) return path;
    char target[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept free for the '\0' written next.
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) fail(shown, reason(errno));
    target[n] = '\0';
    // A relative target is resolved against the link's own folder. For example, link "out/x"
    // pointing to "y" gives "out/y".
    path = target[0] == '/' ? std::string(target) : directoryOf(path) + "/" + target;
  }
  fail(shown, reason(ELOOP));
}

// Temporary files an interrupt removes: plain arrays for the handler.
char pendingPaths[MAX_PENDING][PATH_MAX];
// Set only after the path is copied in (see registerPending), so the handler never unlinks a
// half-written path.
volatile sig_atomic_t pendingUsed[MAX_PENDING];
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Indexed like CLEANUP_SIGNALS. Each entry is filled by the first installHandlers and put back by
// the last restoreHandlers.
struct sigaction previousActions[3];
// Counts open OutputFiles objects, so several can be open at once while the handlers are installed
// and restored only once.
int handlerUsers = 0;

// Uses only unlink, signal and raise, because the handler may interrupt any code.
void removePendingAndDie(int signal) {
  for (int i = 0; i < MAX_PENDING; ++i) {
    if (pendingUsed[i]) unlink(pendingPaths[i]);
  }
  // Ends the process as the signal would have, so the caller sees it.
  std::signal(signal, SIG_DFL);
  // With sa_flags zero the signal is blocked inside the handler. It stays pending and ends the
  // process with the default action when the handler returns.
  std::raise(signal);
}

// Returns the slot, or -1 when the path does not fit or all 64 slots are taken. Such a file is
// then removed only by discard, not by an interrupt.
int registerPending(const std::string& path) {
  // The terminating '\0' needs one byte of the PATH_MAX buffer.
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < MAX_PENDING; ++i) {
    if (pendingUsed[i]) continue;
    std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void unregisterPending(int slot) {
  if (slot >= 0) pendingUsed[slot] = 0;
}

void installHandlers() {
  // Only the first user installs the handlers, and the previous actions are saved then.
  if (handlerUsers++ > 0) return;
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) sigaction(CLEANUP_SIGNALS[i], &action, &previousActions[i]);
}

void restoreHandlers() {
  // Only the last user puts the saved actions back.
  if (--handlerUsers > 0) return;
  for (int i = 0; i < 3; ++i) sigaction(CLEANUP_SIGNALS[i], &previousActions[i], nullptr);
}

// The umask can only be read by setting it, so it is put back at once. For example, a umask of 022
// gives 0666 & ~022 = 0644.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return NEW_FILE_MODE & ~mask;
}

// write may take only part of the buffer. The loop advances past what was written and retries
// after EINTR.
void writeAllBytes(int fd, const char* data, size_t size, const std::string& shown) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(shown, "cannot write: " + reason(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

// Key: "dev:ino" for an existing file, or the real folder plus "/name" for one not yet created. fd
// and pendingSlot are -1 while unused.
struct OutputFiles::Target {
  std::string shown;     // as given
  std::string resolved;  // after following symlinks
  std::string key;       // the file's identity, to find duplicates
  OutputKind kind = OutputKind::Stream;
  bool direct = false;  // streamed to a device or FIFO, no temporary
  bool exists = false;
  mode_t mode = 0;        // of the existing regular file
  std::string temporary;  // beside the target
  int fd = -1;
  int pendingSlot = -1;
};

OutputFiles::OutputFiles(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat s {};
    // Inputs that are empty or cannot be stat'ed are skipped. A missing input has no identity to
    // clash with.
    if (!input.empty() && stat(input.c_str(), &s) == 0) inputs_.push_back(identity(s));
  }
}

OutputFiles::~OutputFiles() {
  // Without a commit this removes the temporaries. After a commit it finds nothing left.
  discard();
  for (Target* t : targets_) delete t;
}

int OutputFiles::add(const std::string& path, OutputKind kind) {
  if (open_) throw FileError(path, "internal error, output added after open");
  if (path.empty()) throw FileError("", "an output needs a file name");
  auto* target = new Target();
  // The target is stored before any check, so the destructor frees it even when a check below
  // throws.
  targets_.push_back(target);
  target->shown = path;
  target->kind = kind;
  target->resolved = path;
  struct stat s {};
  // stat follows symlinks, so checks and the key apply to the file finally written.
  if (stat(path.c_str(), &s) == 0) {
    target->exists = true;
    target->key = identity(s);
    if (S_ISDIR(s.st_mode)) fail(path, reason(EISDIR));
    if (S_ISSOCK(s.st_mode)) fail(path, "is a socket; an output is a file, a FIFO or a character device");
    if (S_ISBLK(s.st_mode))
      fail(path, "is a block device; an output is a file, a FIFO or a character device");
    if (S_ISFIFO(s.st_mode) && kind == OutputKind::Seekable) {
      fail(path, "is a FIFO, but this output is rewritten at its end and needs a seekable file");
    }
    for (const std::string& input : inputs_) {
      if (input == target->key) fail(path, "is also an input of this run; write the output elsewhere");
    }
    // Devices and FIFOs are opened by the given path (/dev/stdout is a link
    // only the kernel can follow); a regular file is replaced at its real path.
    target->direct = !S_ISREG(s.st_mode);
    // Permission bits kept so the replacing file gets the same mode (see open).
    target->mode = s.st_mode & 07777;
    if (!target->direct) {
      char real[PATH_MAX];
      // Renaming over the real path replaces the link's target and leaves the link a link.
      if (!realpath(path.c_str(), real)) fail(path, reason(errno));
      target->resolved = real;
    }
  } else if (errno == ENOENT) {
    // Nothing there yet, or a link to nothing: the file is created where the
    // links lead, and its folder must exist.
    target->resolved = followLinks(path);
    const std::string folder = directoryOf(target->resolved);
    char real[PATH_MAX];
    if (!realpath(folder.c_str(), real)) fail(path, "cannot create: " + reason(errno));
    struct stat f {};
    if (stat(real, &f) != 0 || !S_ISDIR(f.st_mode)) fail(path, "cannot create: " + reason(ENOTDIR));
    target->key = std::string(real) + "/" + baseOf(target->resolved);
  } else {
    fail(path, reason(errno));
  }
  // The bound i + 1 stops before the target just added, so it is not compared with itself.
  for (size_t i = 0; i + 1 < targets_.size(); ++i) {
    if (targets_[i]->key == target->key) {
      fail(path,
           "given for two outputs (also as " + targets_[i]->shown + "); each output needs its own file");
    }
  }
  return static_cast<int>(targets_.size() - 1);
}

void OutputFiles::open() {
  // Set first, so the discard in the catch block also restores the handlers.
  open_ = true;
  installHandlers();
  const mode_t fresh = newFileMode();
  try {
    for (Target* t : targets_) {
      if (t->direct) {
        // Non-blocking first: a FIFO nobody reads would hang the open.
        t->fd = ::open(t->resolved.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (t->fd < 0) {
          if (errno == ENXIO) fail(t->shown, "is a FIFO that nobody reads");
          fail(t->shown, "cannot open: " + reason(errno));
        }
        const int flags = fcntl(t->fd, F_GETFL);
        // Blocking is put back so that later writes wait for the reader instead of failing.
        if (flags >= 0) fcntl(t->fd, F_SETFL, flags & ~O_NONBLOCK);
        continue;
      }
      std::string pattern = t->resolved + ".tmpXXXXXX";
      // mkostemp fills in the X's. The file lies in the target's folder, so the later rename stays
      // on one file system.
      t->fd = mkostemp(pattern.data(), O_CLOEXEC);
      if (t->fd < 0) fail(t->shown, "cannot create: " + reason(errno));
      t->temporary = pattern;
      t->pendingSlot = registerPending(t->temporary);
      // The mode is set explicitly: an existing file keeps its mode, and a new one gets 0666 less
      // the umask.
      if (fchmod(t->fd, t->exists ? t->mode : fresh) != 0) fail(t->shown, "cannot create: " + reason(errno));
    }
  } catch (...) {
    discard();
    throw;
  }
}

// at() throws std::out_of_range for a bad index, not FileError.
int OutputFiles::descriptor(int index) const { return targets_.at(static_cast<size_t>(index))->fd; }

const std::string& OutputFiles::shownPath(int index) const {
  return targets_.at(static_cast<size_t>(index))->shown;
}

void OutputFiles::write(int index, const std::string& data) {
  const Target* t = targets_.at(static_cast<size_t>(index));
  try {
    writeAllBytes(t->fd, data.data(), data.size(), t->shown);
  } catch (...) {
    // A failed write discards every output of the run, not just this one.
    discard();
    throw;
  }
}

void OutputFiles::commit() {
  try {
    for (Target* t : targets_) {
      // fd is cleared before close, so a later discard never closes it again. Close errors on
      // streamed targets are ignored.
      const int fd = t->fd;
      t->fd = -1;
      if (fd >= 0 && ::close(fd) != 0 && !t->direct) fail(t->shown, "cannot write: " + reason(errno));
    }
    // All closes finish before the first rename, so close-time write errors surface before any
    // target is replaced.
    for (Target* t : targets_) {
      if (t->temporary.empty()) continue;
      if (std::rename(t->temporary.c_str(), t->resolved.c_str()) != 0) {
        fail(t->shown, "cannot replace it: " + reason(errno));
      }
      unregisterPending(t->pendingSlot);
      t->pendingSlot = -1;
      t->temporary.clear();
    }
  } catch (...) {
    discard();
    throw;
  }
  // Clears the remaining state and restores the signal handlers.
  discard();
}

// Repeating it does nothing more: every fd, temporary and slot is reset after it is released.
void OutputFiles::discard() {
  for (Target* t : targets_) {
    if (t->fd >= 0) ::close(t->fd);
    t->fd = -1;
    if (!t->temporary.empty()) unlink(t->temporary.c_str());
    t->temporary.clear();
    unregisterPending(t->pendingSlot);
    t->pendingSlot = -1;
  }
  if (open_) {
    open_ = false;
    restoreHandlers();
  }
}

void writeOutputs(const std::vector<OutputContent>& outputs, const std::vector<std::string>& inputs) {
  OutputFiles files(inputs);
  // Each output is added as Stream. add returns indexes in order, so index i is outputs[i]. On a
  // throw the destructor discards.
  for (const OutputContent& o : outputs) files.add(o.path);
  files.open();
  for (size_t i = 0; i < outputs.size(); ++i) files.write(static_cast<int>(i), outputs[i].content);
  files.commit();
}

}  // namespace toolfiles
