// VXFilename: path text helpers. Paths use "/"; fix() turns the "\" of paths
// stored by Windows builds of older files into "/".
#pragma once
#include "platform/vexacore/VXString.h"

namespace vexa {

class VXFilename {
public:
    enum PathType {
        Native = 1,   // file system path with "/" (the only type the system uses)
        Url = 2,      // as Native, then percent-encoded for a "file://" URL
    };

    // a + "/" + b with exactly one "/" between them. An empty part gives the
    // other; an absolute b is returned unchanged.
    static VXString concatPaths(const VXString& a, const VXString& b, int pathType = Native);
    // "/a/b/c.xml" -> "c.xml"; "/a/b/" -> "b"; "/" -> "/".
    static VXString basename(const VXString& path);
    // "/a/b/c.xml" -> "/a/b"; "c.xml" -> "."; "/c" -> "/".
    static VXString dirname(const VXString& path);
    // "/a/b/c.tar.xml" -> folder "/a/b", name "c.tar", extension ".xml".
    // A leading dot ("/a/.hidden") is part of the name, not an extension.
    static void split(const VXString& path, VXString& folder, VXString& name, VXString& extension);
    // Extension with its dot, empty when none.
    static VXString extension(const VXString& path);
    // Native: "\" -> "/", runs of "/" collapse to one, a trailing "/" goes
    // (except for "/" itself). Url: Native, then bytes other than unreserved
    // characters and "/" become %XX.
    static VXString fix(const VXString& path, int pathType = Native);
    static bool isAbsolute(const VXString& path) { return !path.empty() && path[0] == '/'; }
};

} // namespace vexa
