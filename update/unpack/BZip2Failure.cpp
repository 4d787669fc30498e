/*
 * Gives libbz2 result codes a few plain words and raises every bzip2 failure as a BZip2Error in
 * one wording, keeping the raw code for callers.
 */
#include "update/unpack/BZip2Failure.h"

#include <bzlib.h>

std::string DescribeBZip2Code(int code) {
    switch (code) {
    case BZ_SEQUENCE_ERROR: return "call out of sequence";
    case BZ_PARAM_ERROR: return "bad parameter";
    case BZ_MEM_ERROR: return "out of memory";
    case BZ_DATA_ERROR: return "damaged data";
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 archive";
    case BZ_UNEXPECTED_EOF: return "archive cut short";
    case BZ_CONFIG_ERROR: return "libbz2 built wrongly";
    default: return "error";
    }
}

void FailBZip2(const std::string& what, const std::string& archive, int code) {
    // For example, FailBZip2("unpacking", "a.bz2", BZ_DATA_ERROR) throws "unpacking: a.bz2
    // (damaged data, libbz2 code -4)".
    throw BZip2Error(what + ": " + archive + " (" + DescribeBZip2Code(code) + ", libbz2 code " + std::to_string(code) + ")",
                     code);
}
