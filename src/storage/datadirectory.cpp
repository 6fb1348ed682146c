#include "datadirectory.h"

#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

namespace DataDirectory {

Rule platformRule()
{
#ifdef Q_OS_WIN
    return Rule::Windows;
#else
    return Rule::Home;
#endif
}

QString baseFolder(const QString &programDir, const QString &homeDir, Rule rule)
{
    if (QFileInfo::exists(programDir + QLatin1Char('/') + FolderName))
        return programDir;
    if (rule == Rule::Home || programDir.toLower().contains(QLatin1String("program files")))
        return homeDir;
    return programDir;
}

QString parentName(const QString &baseFolder)
{
    // Pure path arithmetic: the folders need not exist.
    QString path = QDir::cleanPath(baseFolder);
    QString name = QFileInfo(path).fileName();
    while (name == QLatin1String("VantelNotes")) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
        name = QFileInfo(path).fileName();
    }
    return name;
}

QString resolve(Settings *settings, const QString &programDir, const QString &homeDir, Rule rule)
{
    if (!settings->dataDir.isEmpty())
        return settings->dataDir;
    settings->programDir = programDir;
    const QString base = baseFolder(programDir, homeDir, rule);
    const QString dataDir = base + QLatin1Char('/') + FolderName;
    // The folder holds the account password (Base64 only) and every note:
    // when we create it, only its owner may look inside.
    if (QDir(base).mkdir(FolderName))
        QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings->dataDir = dataDir;
    settings->parentName = parentName(base);
    return dataDir;
}

QString problem(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return QStringLiteral("No folder was found for it");
    const QFileInfo info(dataDir);
    if (info.exists() && !info.isDir())
        return QStringLiteral("It is not a folder");
    if (!info.exists()) {
        std::error_code error;
        const std::filesystem::path path(QFile::encodeName(dataDir).toStdString());
        // False without an error: made meanwhile by someone else.
        if (std::filesystem::create_directory(path, error))
            QFile::setPermissions(dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else if (error)
            return QString::fromLocal8Bit(error.message().c_str());
    }
    // Whether a file can really be made there: permissions alone do not
    // tell about read-only file systems.
    QTemporaryFile probe(dataDir + QLatin1String("/.vantelnotes-probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    return QString();
}

} // namespace DataDirectory

QString dataDirectory(Settings *settings)
{
    if (!settings->dataDir.isEmpty())
        return settings->dataDir;
    return DataDirectory::resolve(settings, QCoreApplication::applicationDirPath(),
                                  QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                  DataDirectory::platformRule());
}
