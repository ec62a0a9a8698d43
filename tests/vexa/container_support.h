// Shared pieces of the container tests: an element that counts its lives, a
// memory manager that can refuse blocks, and exception capture.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include "platform/vexacore/VXException.h"
#include "platform/vexacore/VXMemoryManager.h"

namespace vexatest {

// A class element: constructions and destructions are counted, a destroyed
// object is marked so that a second destruction shows, and copies can be made
// to throw after a number of successful ones.
struct Tracked {
    static inline int live = 0;
    static inline int constructed = 0;
    static inline int doubleDestroys = 0;
    static inline int copiesLeft = -1; // -1: never throw

    static void reset() {
        live = constructed = doubleDestroys = 0;
        copiesLeft = -1;
    }
    static void countCopy() {
        if (copiesLeft == 0)
            throw std::runtime_error("copy refused");
        if (copiesLeft > 0)
            --copiesLeft;
    }

    Tracked() { born(); }
    Tracked(int v) : value(v) { born(); }
    Tracked(const Tracked& other) : value(other.value) {
        countCopy();
        born();
    }
    Tracked& operator=(const Tracked& other) {
        countCopy();
        value = other.value;
        return *this;
    }
    ~Tracked() {
        if (magic != kAlive)
            ++doubleDestroys;
        magic = 0;
        --live;
    }
    bool operator==(const Tracked& other) const { return value == other.value; }

    int value = 0;

private:
    static constexpr unsigned kAlive = 0x5EED1E55u;
    void born() {
        magic = kAlive;
        ++live;
        ++constructed;
    }
    unsigned magic = 0;
};

inline int valueOf(int v) { return v; }
inline int valueOf(const Tracked& t) { return t.value; }

// Heap manager that counts blocks and refuses every request once told to.
class RefusingManager : public vexa::VXMemoryManager {
public:
    void* malloc(uint64_t size) override {
        if (refuse) {
            ++refused;
            ::vx_status_setLastError(vexa::VX_E_NO_MEMORY);
            return nullptr;
        }
        ++mallocs;
        ++liveBlocks;
        return std::malloc(size);
    }
    void free(void* block) override {
        if (!block)
            return;
        --liveBlocks;
        std::free(block);
    }
    bool refuse = false;
    int mallocs = 0;
    int refused = 0;
    int liveBlocks = 0;
};

struct Thrown {
    std::string className;
    std::string sourceFile;
    int line = 0;
    vexa::VXStatus status = 0;
};

template <class F>
std::optional<Thrown> capture(F&& f) {
    try {
        f();
    } catch (const vexa::VXException& e) {
        return Thrown{e.getClassName(), e.getSourceFile(), e.getLine(), e.getStatus()};
    }
    return std::nullopt;
}

inline std::vector<int> seq(int n, int from = 0) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + i);
    return v;
}

template <class... Parts>
std::vector<int> cat(const Parts&... parts) {
    std::vector<int> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

// Expected exception of a script row; null class: none.
struct Expect {
    const char* className = nullptr;
    int line = 0; // 0: any line
};

inline void checkThrown(const std::optional<Thrown>& got, const Expect& want, const char* file) {
    if (!want.className) {
        EXPECT_FALSE(got.has_value()) << "unexpected " << got->className << " line " << got->line;
        return;
    }
    ASSERT_TRUE(got.has_value()) << "expected " << want.className;
    EXPECT_EQ(got->className, want.className);
    if (want.line) {
        EXPECT_EQ(got->line, want.line);
        EXPECT_EQ(got->sourceFile, file);
    }
}

} // namespace vexatest
