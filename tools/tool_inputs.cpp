// Inputs of the command-line tools and the library (see tool_files.h): plain
// file reading, so the library's Windows build has it too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/tool_files.h"

#ifdef _WIN32
// No FIFOs to wait on, no descriptors to leak into children; bytes unchanged.
#define O_NONBLOCK 0
#define O_CLOEXEC O_BINARY
#define S_ISSOCK(mode) false
#endif

namespace toolfiles {
namespace {

constexpr size_t READ_CHUNK = 1 << 16;

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw FileError(path, what); }

}  // namespace

std::string reason(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string readInput(const std::string& path) {
  // Non-blocking: opening a FIFO would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(path, reason(errno));
  struct stat s {};
  if (fstat(fd, &s) != 0) {
    const int error = errno;
    ::close(fd);
    fail(path, reason(error));
  }
  if (!S_ISREG(s.st_mode)) {
    ::close(fd);
    if (S_ISDIR(s.st_mode)) fail(path, reason(EISDIR));
    fail(path, std::string(S_ISFIFO(s.st_mode)   ? "is a FIFO"
                           : S_ISCHR(s.st_mode)  ? "is a character device"
                           : S_ISBLK(s.st_mode)  ? "is a block device"
                           : S_ISSOCK(s.st_mode) ? "is a socket"
                                                 : "is not a file") +
                   "; inputs are read from regular files");
  }
  auto tooLarge = [&]() {
    ::close(fd);
    fail(path, "is larger than " + std::to_string(MAX_INPUT_BYTES >> 20) + " MiB, the limit of an input");
  };
  if (static_cast<uint64_t>(s.st_size) > MAX_INPUT_BYTES) tooLarge();
  std::string data;
  char chunk[READ_CHUNK];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      fail(path, "cannot read: " + reason(error));
    }
    // The file may grow while it is read.
    if (data.size() + static_cast<size_t>(n) > MAX_INPUT_BYTES) tooLarge();
    data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace toolfiles
