#include "XlsxDeflateLevel.h"

#ifdef VELKARO_INTERCEPT_MINIZIP
#include <dlfcn.h>

#include <xlsxwriter/third_party/zip.h>
#endif

namespace velkaro::report {

namespace {

constexpr int keep_level = -100;  // no level asked for: entries keep the level they ask for
thread_local int requested_level = keep_level;

}  // namespace

XlsxDeflateLevel::XlsxDeflateLevel(int level) : previous_(requested_level)
{
    requested_level = level;
}

XlsxDeflateLevel::~XlsxDeflateLevel()
{
    requested_level = previous_;
}

}  // namespace velkaro::report

#ifdef VELKARO_INTERCEPT_MINIZIP
// Takes the place of minizip's own function for the whole process; every call goes on to
// minizip unchanged except for the level, and only for an entry that asks for the default
// level on a thread that holds an XlsxDeflateLevel.
extern "C" int ZEXPORT zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi,
                                              const void* extrafield_local, uInt size_extrafield_local,
                                              const void* extrafield_global, uInt size_extrafield_global,
                                              const char* comment, int method, int level, int raw, int windowBits,
                                              int memLevel, int strategy, const char* password,
                                              uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64)
{
    using Open = decltype(&zipOpenNewFileInZip4_64);
    static const Open minizip = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
    if (!minizip) return ZIP_INTERNALERROR;
    if (level == Z_DEFAULT_COMPRESSION && velkaro::report::requested_level != velkaro::report::keep_level) {
        level = velkaro::report::requested_level;
    }
    return minizip(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                   size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy, password,
                   crcForCrypting, versionMadeBy, flagBase, zip64);
}
#endif
