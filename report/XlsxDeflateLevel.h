#pragma once

namespace velkaro::report {

// While an instance lives, the zip entries that libxlsxwriter starts on this thread are
// deflated at the given level instead of zlib's default, 6. For the XML of a large report,
// level 3 packs within a few percent as tightly in half the time, and the deflating is the
// largest single cost of writing it.
//
// libxlsxwriter 1.1.4 offers no setting for this, so where it calls a shared minizip
// (Debian's build) the call that opens an entry is intercepted; elsewhere this does nothing
// and the default level stays.
class XlsxDeflateLevel {
public:
    explicit XlsxDeflateLevel(int level);
    ~XlsxDeflateLevel();
    XlsxDeflateLevel(const XlsxDeflateLevel&) = delete;
    XlsxDeflateLevel& operator=(const XlsxDeflateLevel&) = delete;

private:
    int previous_;
};

}  // namespace velkaro::report
