// Replacing a file whole: a hidden temporary file in the target's own folder (so the
// rename never crosses file systems), synced before the rename.
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace korvidan {

ReplacingFile::ReplacingFile(const std::string& linuxPath) : target_(linuxPath) {
    char resolved[PATH_MAX];
    struct stat info {};
    if (::lstat(linuxPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
        ::realpath(linuxPath.c_str(), resolved) != nullptr)
        target_ = resolved;
    // A target that exists but is neither a regular file nor a folder (a device, a pipe) is
    // written directly, since a rename would replace it with a plain file.
    inPlace_ =
        ::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) std::fclose(file_);
    // Runs only while Commit has not succeeded, so an abandoned or failed write never leaves the
    // hidden file behind.
    if (!temporary_.empty() && !done_) ::unlink(temporary_.c_str());
}

std::FILE* ReplacingFile::Open() {
    if (inPlace_) return file_ = std::fopen(target_.c_str(), "wbe");
    const std::size_t slash = target_.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // For "/a/b.txt" this gives "/a/.b.txt.XXXXXX"; mkostemp replaces the six X with a unique
    // suffix.
    std::string temporary = target_.substr(0, name) + "." + target_.substr(name) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    temporary_ = temporary;
    struct stat old {};
    mode_t mode;
    if (::stat(target_.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is restored at once; a mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file_;
}

bool ReplacingFile::Commit() {
    if (file_ == nullptr) return false;
    bool written =
        std::fflush(file_) == 0 && !std::ferror(file_) && (inPlace_ || ::fsync(fileno(file_)) == 0);
    int error = errno;
    // A close error is reported only when nothing failed before, so errno tells the first failure.
    if (std::fclose(file_) != 0 && written) {
        written = false;
        error = errno;
    }
    file_ = nullptr;
    if (written && !inPlace_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        written = false;
        error = errno;
    }
    done_ = written;
    errno = error;
    return done_;
}

}  // namespace korvidan
