// Reading inputs and writing outputs for the command-line tools, the same way
// in every tool: every message names the path and says why, and a run that
// fails leaves no output behind.
//
// Outputs: every target is checked before anything is written. Two outputs
// may not name the same file, and no output may be one of the inputs. A
// regular file (or a path where nothing exists yet) is written under a
// temporary name beside it and renamed over it only when every output is
// complete; a symlink is followed, so its target gets the content and the
// link stays a link. Character devices (/dev/null, a terminal) and FIFOs with
// a reader are streamed to; directories, sockets, block devices and FIFOs
// without a reader are refused. SIGINT, SIGTERM and SIGHUP remove the
// temporary files before the process ends.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace toolfiles {

// "PATH: reason", ready for the user.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& path, const std::string& why)
      : std::runtime_error(path.empty() ? why : path + ": " + why), path_(path), why_(why) {}
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  std::string why_;
};

// The system's reason for an errno value, in lower case to follow "PATH: ".
std::string reason(int error);

// The largest input any tool reads: a song text, a MIDI file or a preset
// folder's file is far smaller, and a mistaken path (a disk image, a log)
// fails at once instead of filling the memory.
constexpr uint64_t MAX_INPUT_BYTES = 16u << 20;

// The whole content of a regular file of at most MAX_INPUT_BYTES; refuses
// directories ("PATH: is a directory"), FIFOs and devices without waiting on
// them.
std::string readInput(const std::string& path);

// How an output is written.
enum class OutputKind {
  Stream,   // written in order; may go to a FIFO or a character device
  Seekable  // the writer seeks back (a WAV header): no FIFO
};

class OutputFiles {
 public:
  // `inputs` are the files the run reads; no output may be one of them.
  explicit OutputFiles(const std::vector<std::string>& inputs);
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Checks one target against the file system, the inputs and the outputs
  // added before; returns its index. Throws FileError.
  int add(const std::string& path, OutputKind kind = OutputKind::Stream);
  // Creates the temporary files and opens the streamed targets, all before
  // anything is written. Throws FileError.
  void open();
  // The descriptor to write output `index` to (valid after open()).
  int descriptor(int index) const;
  // Writes all of `data` to output `index`. Throws FileError.
  void write(int index, const std::string& data);
  // Closes everything and renames the temporary files over their targets.
  // Throws FileError; on failure no temporary file is left.
  void commit();
  // Removes the temporary files (also done by the destructor without commit).
  void discard();

  // The path as the user gave it, for messages.
  const std::string& shownPath(int index) const;

 private:
  struct Target;
  std::vector<Target*> targets_;
  std::vector<std::string> inputs_;
  bool open_ = false;
};

// Writes every (path, content) pair through OutputFiles: checks, temporaries,
// renames. Throws FileError.
struct OutputContent {
  std::string path;
  std::string content;
};
void writeOutputs(const std::vector<OutputContent>& outputs, const std::vector<std::string>& inputs);

}  // namespace toolfiles
