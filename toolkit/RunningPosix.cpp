#include <QFileInfo>

#include "Running.h"

namespace toolkit {

void MarkRunning() {}

QString ProgramFile() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace toolkit
