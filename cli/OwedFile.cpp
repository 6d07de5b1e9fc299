#include "OwedFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace cli {
namespace {

// The file holds wall-clock times: a run's monotonic clock means nothing to the next one
// after a restart of the machine.
std::int64_t WallUs() {
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

}  // namespace

std::string OwedPath(const std::string& dir, const std::string& device) {
    if (dir.empty() || device.empty())
        return {};
    QByteArray key = QByteArray::fromStdString(device);
    const QFileInfo node(QString::fromStdString(device));
    if (node.exists())
        key += "@" + QByteArray::number(node.metadataChangeTime().toMSecsSinceEpoch());
    const QByteArray name = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex();
    return (QString::fromStdString(dir) + "/owed-" + QString::fromLatin1(name.left(20)))
        .toStdString();
}

std::vector<LineState::Owed> LoadOwed(const std::string& path, std::int64_t nowUs) {
    std::vector<LineState::Owed> owed;
    QFile f(QString::fromStdString(path));
    if (path.empty() || !f.open(QIODevice::ReadOnly))
        return owed;
    const std::int64_t wall = WallUs();
    // At most a handful of lines of four numbers; anything else is no file of ours.
    for (int lines = 0; lines < 64 && !f.atEnd(); ++lines) {
        const QList<QByteArray> parts = f.readLine(128).trimmed().split(' ');
        if (parts.size() != 4)
            break;
        bool ok[4];
        const int station = parts[0].toInt(&ok[0]);
        const int size = parts[1].toInt(&ok[1]);
        const qlonglong sent = parts[2].toLongLong(&ok[2]);
        const qlonglong until = parts[3].toLongLong(&ok[3]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || station < 0 || station > 255 || size < 5 ||
            size > 256 || until <= wall || until - sent > 3600LL * 1000000)
            continue;
        owed.push_back({static_cast<std::uint8_t>(station), static_cast<std::size_t>(size),
                        nowUs - (wall - sent), nowUs + (until - wall)});
    }
    return owed;
}

void SaveOwed(const std::string& path, const std::vector<LineState::Owed>& owed,
              std::int64_t nowUs) {
    if (path.empty())
        return;
    const QString file = QString::fromStdString(path);
    std::vector<LineState::Owed> alive;
    for (const LineState::Owed& o : owed)
        if (o.untilUs > nowUs)
            alive.push_back(o);
    if (alive.empty()) {
        QFile::remove(file);
        return;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return;  // the next run then only asks as a first run would
    const std::int64_t wall = WallUs();
    QTextStream out(&f);
    for (const LineState::Owed& o : alive)
        out << o.station << ' ' << o.size << ' ' << (wall - (nowUs - o.sentUs)) << ' '
            << (wall + (o.untilUs - nowUs)) << '\n';
    out.flush();
    f.commit();
}

}  // namespace cli
