/*
 * Finds fields in a message and converts messages to and from binary frames. A frame is a 4-byte
 * body length, then the id, the field count and the fields, each made of a 4-byte number, a type
 * tag byte and a value; integers are little-endian. encode() measures everything before it writes,
 * checkPartial() judges a frame while it is still arriving, and decode() checks the length of a
 * whole frame and passes its body to decodeBody().
 */
#include "platform/vexacore/VXMsg.h"
#include <algorithm>
#include <cstring>

namespace vexa {

bool VXMsg::findField(uint32_t number, VXMsgField& out) const {
    const VXMsgField* f = findField(number);
    if (!f)
        return false;
    out = *f;
    return true;
}

// Searches in order, so the first of several fields with the same number wins.
const VXMsgField* VXMsg::findField(uint32_t number) const {
    for (const VXMsgField& f : m_fields)
        if (f.number() == number)
            return &f;
    return nullptr;
}

const VXMsgField& VXMsg::getField(int index) const {
    // Stands in for an index out of range, so callers get a valid reference in that case too.
    static const VXMsgField empty;
    if (index < 0 || size_t(index) >= m_fields.size())
        return empty;
    return m_fields[size_t(index)];
}

// ---- codec

namespace {

// Byte sink over either buffer type; little-endian regardless of the host.
template <class Buffer>
struct Writer {
    Buffer& out;
    void u8(uint8_t v) { out.push_back(static_cast<typename Buffer::value_type>(v)); }
    void u32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void bytes(const void* p, size_t n) {
        const auto* c = static_cast<const typename Buffer::value_type*>(p);
        out.insert(out.end(), c, c + n);
    }
};

// The caller makes sure that 4 bytes are readable. Bytes 5, 1, 0, 0 give 5 + 256 = 261. The casts
// come before the shifts because a plain byte would be promoted to signed int.
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of a field's value on the wire; 0 for a null value.
size_t valueSize(const VXMsgField& f, VXString& text) {
    switch (f.type()) {
    case VXValue::Null: return 0;
    case VXValue::Int32:
    case VXValue::UInt32: return 4;
    case VXValue::Bool:
    case VXValue::UInt8: return 1;
    case VXValue::Double: return 8;
    case VXValue::String:
        text = f.toString();
        return 4 + text.size();
    }
    return 0;
}

template <class Buffer>
VXStatus encodeTo(const VXMsg& msg, Buffer& out) {
    const auto& fields = msg.fields();
    if (fields.size() > VXMsgCodec::kMaxFieldCount)
        return VX_E_TOO_LARGE;
    // Size first, so a record over a limit leaves `out` untouched.
    size_t body = VXMsgCodec::kMinFrameLength;
    VXString text;
    for (const VXMsgField& f : fields) {
        size_t n = valueSize(f, text);
        // text keeps the previous string when this field is of another type, so the type is tested
        // first.
        if (f.type() == VXValue::String && text.size() > VXMsgCodec::kMaxTextLength)
            return VX_E_TOO_LARGE;
        // The 5 bytes are the number and the tag. An Int32 field adds 5 + 4 = 9, the string "abc"
        // 5 + 4 + 3 = 12.
        body += 5 + n;
    }
    if (body > VXMsgCodec::kMaxFrameLength)
        return VX_E_TOO_LARGE;

    // The frame is appended, so frames can be encoded one after another into the same buffer.
    const size_t start = out.size();
    out.reserve(start + VXMsgCodec::kHeaderSize + body);
    Writer<Buffer> w{out};
    w.u32(uint32_t(body));
    w.u32(msg.m_id);
    w.u32(uint32_t(fields.size()));
    for (const VXMsgField& f : fields) {
        w.u32(f.number());
        // The enumerator's value itself goes on the wire, so renumbering the VXValue types would
        // change the format.
        w.u8(uint8_t(f.type()));
        switch (f.type()) {
        case VXValue::Null: break;
        case VXValue::Int32: w.u32(uint32_t(f.toInt32())); break;
        case VXValue::UInt32: w.u32(f.toUInt32()); break;
        case VXValue::Bool: w.u8(f.toBoolean() ? 1 : 0); break;
        case VXValue::UInt8: w.u8(f.toUInt8()); break;
        case VXValue::Double: {
            double d = f.toDouble();
            uint64_t bits;
            // Copies the bit pattern; reading the double through an integer pointer would break
            // the aliasing rules.
            std::memcpy(&bits, &d, 8);
            w.u64(bits);
            break;
        }
        case VXValue::String: {
            VXString s = f.toString();
            w.u32(uint32_t(s.size()));
            w.bytes(s.data(), s.size());
            break;
        }
        }
    }
    return VX_OK;
}

} // namespace

VXStatus VXMsgCodec::encode(const VXMsg& msg, std::string& out) { return encodeTo(msg, out); }

VXStatus VXMsgCodec::encode(const VXMsg& msg, std::vector<uint8_t>& out) { return encodeTo(msg, out); }

// Reads 4 bytes without checking that they are there. frameLength is set even when the length is
// refused.
VXStatus VXMsgCodec::checkHeader(const uint8_t* header, uint32_t& frameLength) {
    frameLength = rd32(header);
    if (frameLength > kMaxFrameLength)
        return VX_E_TOO_LARGE;
    if (frameLength < kMinFrameLength)
        return VX_E_INVALID;
    return VX_OK;
}

// Checks as much of a frame as has arrived. scan remembers the position and the fields done, so
// each call must pass the same frame from its start, with avail growing, and goes on where the
// last one stopped. VX_OK means no error so far, not that the frame is complete.
VXStatus VXMsgCodec::checkPartial(const uint8_t* frame, size_t avail, Scan& scan) {
    if (avail < kHeaderSize)
        return VX_OK;
    uint32_t length = 0;
    if (VXStatus st = checkHeader(frame, length); st != VX_OK)
        return st;
    const size_t end = kHeaderSize + size_t(length);
    // Bytes beyond this frame may belong to the next one and are left out.
    avail = std::min(avail, end);
    // Position 0 marks a fresh scan whose id and count have not been read yet.
    if (scan.pos == 0) {
        if (avail < kHeaderSize + kMinFrameLength)
            return VX_OK;
        scan.count = rd32(frame + 8);
        if (scan.count > kMaxFieldCount)
            return VX_E_TOO_LARGE;
        // A field takes at least 5 bytes: if 12 bytes follow the count, 12 / 5 = 2 fields fit and
        // a count of 3 is refused at once.
        if ((length - kMinFrameLength) / 5 < scan.count)
            return VX_E_INVALID;
        scan.pos = kHeaderSize + kMinFrameLength;
        scan.checked = 0;
    }
    while (scan.checked < scan.count && scan.pos + 5 <= avail) {
        const uint8_t tag = frame[scan.pos + 4];
        size_t value = 0;
        switch (tag) {
        case VXValue::Null: break;
        case VXValue::Int32:
        case VXValue::UInt32: value = 4; break;
        case VXValue::Bool:
            // The value byte itself is tested, so the scan waits for it without moving on; the
            // next call starts at this field again.
            if (scan.pos + 6 > avail)
                return VX_OK;
            if (frame[scan.pos + 5] > 1)
                return VX_E_INVALID;
            value = 1;
            break;
        case VXValue::UInt8: value = 1; break;
        case VXValue::Double: value = 8; break;
        case VXValue::String: {
            if (scan.pos + 9 > avail)
                return VX_OK;   // its length word is still on the way
            const uint32_t n = rd32(frame + scan.pos + 5);
            if (n > kMaxTextLength)
                return VX_E_TOO_LARGE;
            value = 4 + size_t(n);
            break;
        }
        default:
            return VX_E_INVALID;
        }
        // Measured against the end of the frame, not avail, so an overlong value is refused before
        // its bytes arrive. The loop condition keeps scan.pos + 5 within end, so the subtraction
        // cannot wrap.
        if (end - scan.pos - 5 < value)
            return VX_E_INVALID;   // runs past the end of the frame
        // May step past avail: a string of 1000 bytes moves the position on by 5 + 4 + 1000 =
        // 1009, and the loop rests until that much has arrived.
        scan.pos += 5 + value;
        ++scan.checked;
    }
    if (scan.checked < scan.count && end - scan.pos < 5)
        return VX_E_INVALID;   // no room left for the next field
    if (scan.checked == scan.count && scan.pos != end)
        return VX_E_INVALID;   // the fields leave bytes over
    return VX_OK;
}

VXStatus VXMsgCodec::decode(const uint8_t* data, size_t size, VXMsg& msg) {
    if (!data || size < kHeaderSize)
        return VX_E_INVALID;
    uint32_t length = 0;
    VXStatus st = checkHeader(data, length);
    if (st != VX_OK)
        return st;
    // The size must match exactly; unlike checkPartial(), trailing bytes are an error here.
    if (size - kHeaderSize != length)
        return VX_E_INVALID;
    return decodeBody(data + kHeaderSize, length, msg);
}

VXStatus VXMsgCodec::decodeBody(const uint8_t* body, size_t size, VXMsg& msg) {
    if (size > kMaxFrameLength)
        return VX_E_TOO_LARGE;
    if (!body || size < kMinFrameLength)
        return VX_E_INVALID;
    const uint8_t* p = body;
    const uint8_t* const end = body + size;
    const uint32_t id = rd32(p);
    const uint32_t count = rd32(p + 4);
    p += 8;
    if (count > kMaxFieldCount)
        return VX_E_TOO_LARGE;
    // Every field takes at least 5 bytes: a count the body cannot hold is
    // refused before the field list is reserved.
    if (size_t(end - p) / 5 < count)
        return VX_E_INVALID;

    // Fields gather in a local list, so an error return part way leaves msg as it was.
    std::vector<VXMsgField> fields;
    fields.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 5)
            return VX_E_INVALID;
        const uint32_t number = rd32(p);
        const uint8_t tag = p[4];
        p += 5;
        // Counted after the number and tag. Each case compares its need with left before reading,
        // so no pointer is formed past the end.
        const size_t left = size_t(end - p);
        switch (tag) {
        case VXValue::Null:
            fields.emplace_back(number, VXValue());
            break;
        case VXValue::Int32:
        case VXValue::UInt32: {
            if (left < 4)
                return VX_E_INVALID;
            uint32_t v = rd32(p);
            p += 4;
            if (tag == VXValue::Int32)
                fields.emplace_back(number, int(int32_t(v)));
            else
                fields.emplace_back(number, unsigned(v));
            break;
        }
        case VXValue::Bool:
            // Only 0 and 1 are accepted, the two values encodeTo() writes and the same rule
            // checkPartial() applies.
            if (left < 1 || p[0] > 1)
                return VX_E_INVALID;
            fields.emplace_back(number, p[0] == 1);
            p += 1;
            break;
        case VXValue::UInt8:
            if (left < 1)
                return VX_E_INVALID;
            fields.emplace_back(number, (unsigned char)p[0]);
            p += 1;
            break;
        case VXValue::Double: {
            if (left < 8)
                return VX_E_INVALID;
            // Joins the low word and the high word in the order Writer::u64() wrote them.
            uint64_t bits = uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            fields.emplace_back(number, d);
            p += 8;
            break;
        }
        case VXValue::String: {
            if (left < 4)
                return VX_E_INVALID;
            const uint32_t n = rd32(p);
            if (n > kMaxTextLength)
                return VX_E_TOO_LARGE;
            // left is at least 4 here, so the subtraction cannot wrap.
            if (left - 4 < n)
                return VX_E_INVALID;
            fields.emplace_back(number, VXString(reinterpret_cast<const char*>(p + 4), n));
            p += 4 + n;
            break;
        }
        default:
            return VX_E_INVALID;
        }
    }
    if (p != end)
        return VX_E_INVALID;   // bytes left over: the lengths do not add up
    // Replaces the id and drops the old fields; the swap then hands over the new list without
    // copying it.
    msg = VXMsg(id);
    msg.m_fields.swap(fields);
    return VX_OK;
}

} // namespace vexa
