/*
 * Lets mkostemps invent a unique name from a pattern of folder, prefix, six X's and extension.
 * getTempFileName() goes through createTempFile(), then closes the descriptor and keeps only the
 * path, so the file stays on disk until someone deletes it.
 */
#include "platform/vexacore/VXTempFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/vexacore/VXFilename.h"
#include "platform/vexacore/VXFolder.h"
#include "platform/vexacore/VXLog.h"

namespace vexa {

VXString VXTempFile::defaultFolder() {
    const char* env = ::getenv("TMPDIR");
    if (env && *env && VXFolder::exists(env)) return VXString(env);
    return VXString("/tmp");
}

int VXTempFile::createTempFile(const VXString& prefix, const VXString& extension, const VXString& folder,
                               VXString& pathOut) {
    pathOut.clear();
    // A "/" would put the file in another folder, and a NUL would end the name early in the C
    // call, leaving the suffix length wrong.
    if (prefix.find('/') != std::string::npos || extension.find('/') != std::string::npos ||
        prefix.find('\0') != std::string::npos || extension.find('\0') != std::string::npos ||
        extension.size() > 255 || prefix.size() > 200) {
        errno = EINVAL;
        return -1;
    }
    VXString base = folder.empty() ? defaultFolder() : folder;
    std::string name = VXFilename::concatPaths(base, prefix + "XXXXXX" + extension);
    // The X's are replaced inside name itself. The length tells the call where they end: extension
    // ".txt" passes 4, for "...XXXXXX.txt".
    int fd = ::mkostemps(name.data(), int(extension.size()), O_CLOEXEC);
    if (fd < 0) return -1;
    pathOut = name;
    return fd;
}

VXString VXTempFile::getTempFileName(const VXString& prefix, const VXString& extension, const VXString& folder) {
    VXString path;
    int fd = createTempFile(prefix, extension, folder, path);
    if (fd < 0) {
        VXLog::platform().error("No temporary file %s*%s in %s: %s", prefix.c_str(), extension.c_str(),
                                (folder.empty() ? defaultFolder() : folder).c_str(), strerror(errno));
        return VXString();
    }
    ::close(fd);
    return path;
}

} // namespace vexa
