/*
 * Edits paths purely as text, without asking the file system about them. The functions that take a
 * path apart drop trailing slashes first, so "/a/b" and "/a/b/" give the same parts. split() gets
 * its folder from dirname(), extension() runs split(), and a join for a URL ends in fix().
 */
#include "platform/vexacore/VXFilename.h"

namespace vexa {

namespace {
// Without trailing slashes, but "/" stays "/".
std::string_view stripTrailing(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}
} // namespace

VXString VXFilename::concatPaths(const VXString& a, const VXString& b, int pathType) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (isAbsolute(b)) return b;
    std::string_view left(a);
    while (left.size() > 1 && left.back() == '/') left.remove_suffix(1);
    std::string_view right(b);
    while (!right.empty() && right.front() == '/') right.remove_prefix(1);
    VXString out(left);
    // A left part of "/" already ends in the separator: "/" and "a" give "/a", not "//a".
    if (out != "/") out += '/';
    out.append(right);
    return pathType == Url ? fix(out, Url) : out;
}

VXString VXFilename::basename(const VXString& path) {
    std::string_view p = stripTrailing(path);
    if (p == "/") return VXString("/");
    size_t slash = p.rfind('/');
    return VXString(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

VXString VXFilename::dirname(const VXString& path) {
    std::string_view p = stripTrailing(path);
    size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) return VXString(".");
    // "/c" leaves an empty text here, which becomes "/" below; "/a//b" leaves "/a/", which the
    // loop cuts to "/a".
    p = p.substr(0, slash);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p.empty() ? VXString("/") : VXString(p);
}

void VXFilename::split(const VXString& path, VXString& folder, VXString& name, VXString& extension) {
    std::string_view p = stripTrailing(path);
    size_t slash = p.rfind('/');
    // A bare name gives an empty folder here, not the "." of dirname().
    folder = slash == std::string_view::npos ? VXString() : dirname(path);
    std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
    size_t dot = base.rfind('.');
    // Only the last dot counts, so "c." has the name "c" and the extension ".".
    if (dot == std::string_view::npos || dot == 0) {
        name = VXString(base);
        extension.clear();
    } else {
        name = VXString(base.substr(0, dot));
        extension = VXString(base.substr(dot));
    }
}

VXString VXFilename::extension(const VXString& path) {
    VXString folder, name, ext;
    split(path, folder, name, ext);
    return ext;
}

VXString VXFilename::fix(const VXString& path, int pathType) {
    VXString out;
    out.reserve(path.size());
    for (char c : path) {
        // Converted before the test for a doubled slash, so a mixed "a\/b" also becomes "a/b".
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    if (pathType != Url) return out;
    static const char hex[] = "0123456789ABCDEF";
    VXString enc;
    // Unsigned, so that byte 0xC3 shifts to index 12 and not to a negative one; it becomes "%C3".
    for (unsigned char c : out) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            enc += char(c);
        } else {
            enc += '%';
            enc += hex[c >> 4];
            enc += hex[c & 15];
        }
    }
    return enc;
}

} // namespace vexa
