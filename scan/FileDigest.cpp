/*
 * Digests one opened file with a hash context and buffer made per call.
 */
#include "scan/FileDigest.h"

#include "scan/FileDigester.h"

namespace velkaro::scan {

Expected<FileDigest> digest_file(platform::InputFile& file)
{
    FileDigester digester;
    return digester.digest(file);
}

}  // namespace velkaro::scan
