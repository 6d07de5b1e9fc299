// The part of the port map that every platform shares.
#include <QString>
#include <cctype>

#include "PortMap.h"
#include "Settings.h"

namespace serial {

int PortNumberOfKey(const std::string& key) {
    if (key.size() < 4 || key.size() > 6)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(key[i])) != "COM"[i])
            return 0;
    int n = 0;
    for (std::size_t i = 3; i < key.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i])))
            return 0;
        n = n * 10 + (key[i] - '0');
    }
    return n >= 1 && n <= kMaxPort ? n : 0;
}

PortPaths BuildPortMap() {
    return BuildPortMap(toolkit::ExeName().toStdString());
}

PortPaths BuildPortMap(const std::string& appName) {
    const QString app = QString::fromStdString(appName);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const QString& key : toolkit::GetSectionKeys(app, "Ports"))
        entries.emplace_back(key.toStdString(),
                             toolkit::GetSetting(app, "Ports", key).trimmed().toStdString());
    PortPaths configured = ConfiguredPorts(entries);
    if (toolkit::GetSetting(app, "Ports", "Detect").trimmed() == "0")
        return configured;
    return AddDetectedPorts(configured);
}

}  // namespace serial
