// The channel map: an HTML page with, per universe, the channels each device
// occupies, its base channel in binary and its nine address switches, with
// the gaps between devices marked unused.
#include "manager/Kestlib.h"

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include "interfaces/DMXController.h"
#include "model/DMXDevice.h"
#include "model/DMXUniverse.h"
#include "model/Kestcore.h"
#include "platform/vexacore/VXFile.h"
#include "platform/vexacore/VXTempFile.h"

using vexa::VXString;

namespace {

// Styles for the whole page. The class names are repeated as plain text in the row and switch
// markup below, so renaming one here means changing it there too. The body element opened at the
// end is closed by buildChannelMap().
const char* const kHead =
    "<html><head><title>Channel Map</title>\n"
    "<style type=\"text/css\">\n"
    "body, p, html, table { font-family: Arial, Helvetica; font-size: 10pt; }\n"
    "td { font-size: 10pt; padding: 0 5 0 5; }\n"
    ".trHeader { background-color: #000080; color: #ffffff }\n"
    ".trOdd { background-color: #f0f8ff }\n"
    ".trEven { background-color: #ddeeff }\n"
    ".unused { color: #666; font-style: italic }\n"
    ".dipswitch { border: 1px solid black; background-color: #fcc !important; padding: 0; margin: 0; }\n"
    ".dipswitch td { text-align: center; border: 0px solid black; font: 6px Arial, sans-serif; width: 4px; "
    "padding: 0; margin: 0; }\n"
    ".dipswitch th { text-align: center; font: 8px Arial, sans-serif; color: white; width: 8px; padding: 0; "
    "margin: 0; }\n"
    "#switch { border: 1px solid #800; width: 4px; }\n"
    ".black { width: 0px; height: 0px; border-top: 3px solid #c00; border-left: 2px solid #c00; border-right: "
    "2px solid #c00; border-bottom: 3px solid #c00; }\n"
    ".white { width: 0px; height: 0px; border-top: 3px solid white; border-left: 2px solid white; "
    "border-right: 2px solid white; border-bottom: 3px solid white; }\n"
    ".empty { font: 6px Arial, sans-serif; vertical-align: middle; width: 6px; height: 6px; }\n"
    "</style>\n"
    "</head><body>\n";

// Opens the paragraph and table that appendUniverse() closes after its last row. The header order
// must match the cells of a device row.
const char* const kTableStart = "<p><table border=0 cellpadding=4 cellspacing=0>\n"
                                "<tr class=\"trHeader\"><td align=right><b>Channels</b></td><td align=left><b>"
                                "Binary Base</b></td><td align=left><b>Dipswitch</b></td><td align=left><b>"
                                "Description</b></td></tr>\n";

// Bit 256 first, bit 1 last.
constexpr int kSwitchBits = 9;

// Index k counts from the left: k = 0 shifts by 8 and tests bit 256, k = 8 shifts by 0 and tests
// bit 1.
bool bitSet(int base, int k) { return (base >> (kSwitchBits - 1 - k)) & 1; }

// Both ends are inclusive: 1 and 4 give "1 - 4", while 5 and 5 give just "5".
VXString channelsText(int first, int last)
{
    return first == last ? VXString::valueOf(first) : vexa::vxFormat("%d - %d", first, last);
}

// Leading zeros are kept so the digits line up with the switches: base 5 gives "000000101".
VXString binaryBase(int base)
{
    VXString out;
    for (int k = 0; k < kSwitchBits; ++k) out += bitSet(base, k) ? '1' : '0';
    return out;
}

// Draws one cell per switch in the same left-to-right order as binaryBase(). The first cell labels
// the upper position 1 and the lower one 0.
VXString switchTable(int base)
{
    VXString out = "<table class=\"dipswitch\">\n<tr><td><div class=\"empty\">1</div><div "
                   "class=\"empty\">0</div></td>\n";
    for (int k = 0; k < kSwitchBits; ++k) {
        out += "<td id=\"switch\">";
        // The white block marks the switch position: upper half for a set bit, lower half for a
        // clear one.
        out += bitSet(base, k) ? "<div class=\"white\"></div><div class=\"black\"></div></td>\n"
                               : "<div class=\"black\"></div><div class=\"white\"></div></td>\n";
    }
    out += "</tr></table>\n";
    return out;
}

// Takes the number of rows already written, so the first row is "trEven". Gap rows count too,
// which keeps the stripes alternating.
const char* rowClass(int rows) { return rows % 2 == 0 ? "trEven" : "trOdd"; }

void appendUniverse(VXString& page, DMXUniverse* universe)
{
    VXString heading = vexa::vxHtmlEscape(universe->name());
    if (DMXController* c = universe->controller())
        heading += " on controller " + vexa::vxHtmlEscape(c->name());
    else
        heading += " - No Controller";
    page += "<h2>" + heading + "</h2>\n";

    // Sorting works on a copied list of pointers, so the universe's own device order is left
    // alone.
    std::vector<DMXDevice*> devices;
    for (auto it = universe->devices(); it.hasNext();) devices.push_back(it.next());
    // Returns before the table is opened, so there is nothing to close.
    if (devices.empty()) {
        page += "<p>No devices in this universe</p>\n";
        return;
    }
    // Equal bases keep the universe's device order.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DMXDevice* a, const DMXDevice* b) { return a->base() < b->base(); });

    page += kTableStart;
    // Lowest channel not yet passed by a listed device; channels start at 1.
    int next = 1;
    int rows = 0;
    for (DMXDevice* d : devices) {
        const int base = d->base();
        // With next at 5 and a device at base 10, this writes an unused row "5 - 9". A device that
        // adjoins or overlaps earlier ones gets no gap row. Since gaps are found only in front of
        // a device, channels after the last one are not listed.
        if (next < base) {
            page += vexa::vxFormat("<tr class=\"%s\"><td align=right><b><span class=\"unused\">%s</span></b></td>"
                                   "<td align=left><span class=\"unused\">%s</span></td></tr>\n",
                                   rowClass(rows), channelsText(next, base - 1).c_str(), "Unused");
            ++rows;
        }
        const int count = d->getChannelCount(true);
        // A device without channels still shows its base, never "10 - 9".
        const int last = base + std::max(count, 1) - 1;
        // The temporary strings behind these c_str() pointers live until the whole statement ends,
        // so they stay valid while the row is formatted.
        page += vexa::vxFormat("<tr class=\"%s\"><td align=right><b>%s</b></td><td align=center><b>%s</b></td>"
                               "<td align=center>%s</td><td align=left>%s</td></tr>\n",
                               rowClass(rows), channelsText(base, last).c_str(), binaryBase(base).c_str(),
                               switchTable(base).c_str(), vexa::vxHtmlEscape(d->description()).c_str());
        ++rows;
        // A device sharing channels with one before it must not mark
        // them unused again.
        next = std::max(next, base + count);
    }
    page += "</table></p>\n";
}

} // namespace

VXString Kestlib::buildChannelMap()
{
    VXString page = kHead;
    for (auto it = DMXUniverse::iterator(); it.hasNext();) appendUniverse(page, it.next());
    page += "</body></html>\n";
    return page;
}

// Returns 0 on success or a VX_E_ code. Any failure to open gives VX_E_NOT_FOUND, whatever errno
// says.
unsigned Kestlib::generateChannelMap(const VXString& path)
{
    const VXString page = buildChannelMap();
    vexa::VXStdioFile file;
    if (file.open(path, "w") != vexa::VX_OK) {
        theAppLog.error("Channel map: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return vexa::VX_E_NOT_FOUND;
    }
    // The result is kept rather than acted on at once, so that the file is closed after a short
    // write as well.
    bool written = fwrite(page.data(), 1, page.size(), file.handle()) == page.size();
    // Buffered output may not reach the file until close, so a failing close counts as a failed
    // write. It stands first in the condition so that it runs in either case.
    if (file.close() != vexa::VX_OK || !written) {
        theAppLog.error("Channel map: writing %s failed\n", path.c_str());
        return vexa::VX_E_FAILED;
    }
    return 0;
}

// Returns the path of the finished file, or an empty string on failure. On success the file stays
// on disk for the caller to use and remove.
VXString Kestlib::generateChannelMapFile()
{
    VXString path;
    int fd = vexa::VXTempFile::createTempFile("ChannelMap-", ".html", "", path);
    if (fd < 0) {
        theAppLog.error("Channel map: no temporary file: %s\n", strerror(errno));
        return VXString();
    }
    const VXString page = buildChannelMap();
    const char* at = page.data();
    size_t left = page.size();
    bool ok = true;
    // write() may accept only part of the data, so the loop advances by what was taken until
    // nothing is left.
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        // A signal interrupted the call before anything was written, so the same range is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        at += n;
        left -= size_t(n);
    }
    // Runs after a failed write as well, so the descriptor is not leaked.
    if (::close(fd) != 0) ok = false;
    // The incomplete file is deleted, as the caller gets no path by which to remove it.
    if (!ok) {
        theAppLog.error("Channel map: writing %s failed\n", path.c_str());
        ::unlink(path.c_str());
        return VXString();
    }
    return path;
}
