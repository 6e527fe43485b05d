/*
 * Sorts errno values by exclusion: those listed concern the path itself, and any value not listed
 * ends the run.
 */
#include "cli/system_failure.h"

#include <cerrno>
#include <cstring>

bool isSystemFailure(int error) {
    switch (error) {
        // With no errno recorded, the file is blamed.
        case 0:
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
        case ELOOP:
        case ENAMETOOLONG:
        case EISDIR:
        case ENXIO:
        case ENODEV:
            return false;
        default:
            return true;
    }
}

std::string readFailureLine(const std::string& path, int error) {
    return path + ": cannot be read: " + std::strerror(error);
}
