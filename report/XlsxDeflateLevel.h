#pragma once

namespace velkaro::report {

// While an instance lives, the zip entries that libxlsxwriter starts on this thread are
// deflated at the given level instead of zlib's default, 6. Deflating is the largest single
// cost of writing a large report; level 3 takes about half the time, for a file some 5 to 15
// percent larger.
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
