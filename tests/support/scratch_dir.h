// Test support: a scratch folder that is the current directory while the
// object lives, and small file helpers.
#ifndef LINESUBST_TESTS_SUPPORT_SCRATCH_DIR_H_
#define LINESUBST_TESTS_SUPPORT_SCRATCH_DIR_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace linesubst::testing {

// The current directory belongs to the whole process, so objects that overlap must end in reverse
// order of creation, and tests using them cannot share a process in parallel threads.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("linesubst-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    // Leaves the folder before removing it, since Windows does not remove a current directory. The
    // error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Binary mode keeps CR and LF as given on Windows too.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_SCRATCH_DIR_H_
