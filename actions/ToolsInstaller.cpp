/*
 * Makes sure the exFAT command line tools are installed before a mount, and installs them with
 * administrator rights when they are missing. ensureCLIToolsInstalled looks for the installed
 * mount tool first. If it is absent, it finds the bin folder beside the bundle's folder and passes
 * it to installCLIToolsFromBinDir, which asks for the admin right and runs the generated install
 * script through /bin/sh. Success is judged by whether the installed tool exists afterwards, not
 * by the script's status.
 */
#include "app/AppDelegate.h"
#include "common/InstallScript.h"
#include "platform/AlertPresenter.h"
#include "platform/Authorization.h"
#include "platform/Bundle.h"
#include "platform/Commands.h"
#include "platform/FileManager.h"
#include "platform/PathComponents.h"
#include "texts/Texts.h"

QString AppDelegate::installScriptForBinDir(const QString& binDir) {
    return QString::fromStdString(installScriptForToolsFolder(binDir.toStdString()));
}

QString AppDelegate::siblingBinDir() {
    // The bin folder beside the bundle's own folder: for a bundle at /opt/x/exfatbar this gives
    // /opt/x/bin.
    return appendPathComponent(deleteLastPathComponent(platform_.bundle.bundlePath()), "bin");
}

bool AppDelegate::installCLIToolsFromBinDir(const QString& binDir) {
    Authorization& authorization = platform_.authorization;
    const QList<AuthorizationItem> rights = {{"system.privilege.admin", 0, nullptr, 0}};
    const std::uint32_t flags = kAuthorizationFlagInteractionAllowed |
                                kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;
    AuthorizationRef reference = 0;
    // A refused or cancelled request returns false here with no alert, so the caller also stays
    // silent.
    if (authorization.create(rights, flags, reference) != errAuthorizationSuccess) {
        return false;
    }
    const QList<QByteArray> arguments = {"-c", installScriptForBinDir(binDir).toUtf8()};
    std::unique_ptr<PrivilegedStream> stream;
    const std::int32_t status = authorization.executeWithPrivileges(
        reference, "/bin/sh", kAuthorizationFlagDefaults, arguments, stream);
    if (stream) {
        // Draining to the end is the only wait for the script; what it says is never read.
        char buffer[256];
        while (stream->read(buffer, sizeof buffer) > 0) {
        }
        stream->close();
    }
    // The reference is freed whatever status the execution returned.
    authorization.free(reference, kAuthorizationFlagDefaults);
    // Started with the right; whether the install worked is for the caller to look at.
    return status == errAuthorizationSuccess;
}

bool AppDelegate::ensureCLIToolsInstalled() {
    FileManager& files = platform_.files;
    bool isDirectory = false;
    if (files.fileExistsAtPath(kInstalledMountExfat)) {
        return true;
    }
    const QString binDir = siblingBinDir();
    // A plain file named bin counts as missing tools, the same as nothing at that path.
    if (!files.fileExistsAtPath(binDir, isDirectory) || !isDirectory) {
        platform_.alerts.runModal(
            {L(platform_.languages, kCodesCLIMissing, 18, "exFAT command line tools not found"),
             "OK", "", "", binDir});
        return false;
    }
    if (!installCLIToolsFromBinDir(binDir)) {
        return false;
    }
    // Checked again because a true result only means the script was started with the right.
    if (files.fileExistsAtPath(kInstalledMountExfat)) {
        return true;
    }
    platform_.alerts.runModal(
        {L(platform_.languages, kCodesInstallFailed, 25, "Couldn't install the command line tools"),
         "OK", "", "", binDir});
    return false;
}
