// VXResourceGuard: lives across an operation that opens a dialog or menu so
// that the library's own resources are found first. Resources here are
// looked up by name through one table per program, so there is no module
// state to switch: the guard is a no-op kept so callers state the scope.
#pragma once

namespace vexa {

class VXResourceGuard {
public:
    VXResourceGuard() = default;
    explicit VXResourceGuard(const void* /*module*/) {}
    ~VXResourceGuard() = default;
    VXResourceGuard(const VXResourceGuard&) = delete;
    VXResourceGuard& operator=(const VXResourceGuard&) = delete;
};

} // namespace vexa
