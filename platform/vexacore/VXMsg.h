// VXMsg: a message record, a 32-bit identifier and fields kept in the order
// they were added. VXMsgField: a VXValue with a 32-bit field number.
// VXMsgCodec: the wire form of a record (docs/protocol.md).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/vexacore/VXValue.h"
#include "platform/vexacore/vexaroot.h"

namespace vexa {

class VXMsgField : public VXValue {
public:
    VXMsgField() = default;   // number 0, null value
    VXMsgField(uint32_t number, int value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, unsigned value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, bool value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, unsigned char value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, double value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, const char* value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, const VXString& value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, const std::string& value) : VXValue(value), m_number(number) {}
    VXMsgField(uint32_t number, const VXValue& value) : VXValue(value), m_number(number) {}

    uint32_t number() const { return m_number; }
    void setNumber(uint32_t number) { m_number = number; }
    const VXValue& value() const { return *this; }
    void setValue(const VXValue& value) { VXValue::operator=(value); }

    bool operator==(const VXMsgField& other) const {
        return m_number == other.m_number && VXValue::operator==(other);
    }
    bool operator!=(const VXMsgField& other) const { return !(*this == other); }

private:
    uint32_t m_number = 0;
};

class VXMsg {
public:
    explicit VXMsg(uint32_t id = 0) : m_id(id) {}

    // The identifier (class bits and operation), a plain member.
    uint32_t m_id;
    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }

    void add(const VXMsgField& field) { m_fields.push_back(field); }
    void add(VXMsgField&& field) { m_fields.push_back(std::move(field)); }
    void add(uint32_t number, const VXValue& value) { m_fields.emplace_back(number, value); }
    // Removes every field; the identifier stays.
    void clear() { m_fields.clear(); }

    // The first field of that number into `out`; false (out untouched) when none.
    bool findField(uint32_t number, VXMsgField& out) const;
    // The first field of that number, or null.
    const VXMsgField* findField(uint32_t number) const;

    int getFieldCount() const { return int(m_fields.size()); }
    // The field at `index`; an empty field (number 0, null) when out of range.
    const VXMsgField& getField(int index) const;
    const std::vector<VXMsgField>& fields() const { return m_fields; }

    bool operator==(const VXMsg& other) const { return m_id == other.m_id && m_fields == other.m_fields; }
    bool operator!=(const VXMsg& other) const { return !(*this == other); }

private:
    friend class VXMsgCodec;
    std::vector<VXMsgField> m_fields;
};

// Wire form, little-endian:
//   u32 frame length (bytes after this word), u32 identifier, u32 field count,
//   then per field: u32 number, u8 type tag (VXValue::Type), value.
// Limits are checked before anything is allocated.
class VXMsgCodec {
public:
    static constexpr size_t kMaxFrameLength = 1u << 20;   // body bytes after the length word
    static constexpr size_t kMaxFieldCount = 4096;
    static constexpr size_t kMaxTextLength = 64u * 1024;  // bytes of one text value
    static constexpr size_t kHeaderSize = 4;              // the length word
    static constexpr size_t kMinFrameLength = 8;          // identifier + field count

    // Appends the frame of `msg` to `out`. VX_E_TOO_LARGE (out unchanged)
    // when the record breaks a limit.
    static VXStatus encode(const VXMsg& msg, std::string& out);
    static VXStatus encode(const VXMsg& msg, std::vector<uint8_t>& out);

    // Decodes one whole frame (length word included) that fills exactly
    // `size` bytes. VX_E_TOO_LARGE over a limit; VX_E_INVALID when truncated,
    // a length does not add up, a tag is unknown or a bool is not 0/1.
    // `msg` is replaced only on success.
    static VXStatus decode(const uint8_t* data, size_t size, VXMsg& msg);
    // Decodes the body (after the length word) of `size` bytes.
    static VXStatus decodeBody(const uint8_t* body, size_t size, VXMsg& msg);
    // Reads the length word of a frame header (4 bytes) and checks it
    // against the limits: VX_OK, VX_E_TOO_LARGE or VX_E_INVALID.
    static VXStatus checkHeader(const uint8_t* header, uint32_t& frameLength);

    // Where checkPartial stopped in a frame that is still arriving.
    struct Scan {
        size_t pos = 0;        // next unchecked byte from the frame's start (0: header not read)
        uint32_t count = 0;    // field count of the header
        uint32_t checked = 0;  // fields checked so far
    };
    // Checks the `avail` bytes that have arrived of a frame (length word
    // included) as far as they go: the field count against the limit and
    // the frame length, and each field's tag and text length, so a frame
    // over a limit is refused before the rest of it is awaited. Resumes
    // from `scan` (start each frame with a fresh one). VX_OK while nothing
    // is wrong so far; VX_E_TOO_LARGE or VX_E_INVALID as decode() would.
    static VXStatus checkPartial(const uint8_t* frame, size_t avail, Scan& scan);
};

} // namespace vexa
