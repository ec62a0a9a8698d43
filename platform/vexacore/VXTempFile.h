// VXTempFile: new files with unique names (mkstemps).
#pragma once
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXTempFile {
public:
    // Creates a new empty file named prefix + random + extension (mode 0600)
    // in `folder` (empty = $TMPDIR, else /tmp) and returns its path; empty on
    // failure (logged). A "/" in prefix or extension is refused.
    static VXString getTempFileName(const VXString& prefix, const VXString& extension,
                                    const VXString& folder = "");
    // The same, keeping the file open: the descriptor (close-on-exec), or -1.
    static int createTempFile(const VXString& prefix, const VXString& extension,
                              const VXString& folder, VXString& pathOut);
    // $TMPDIR when set to an existing folder, else "/tmp".
    static VXString defaultFolder();
};

} // namespace vexa
