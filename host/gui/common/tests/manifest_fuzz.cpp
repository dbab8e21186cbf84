// Fuzzes the Manifest reader: arbitrary bytes through the JSON parser into a record, whose
// fields are the document's string values, then its package value through the rule that keeps
// a package on its medium (a real media folder in a temporary root, with a link off it).
#include "gui_common/datafw.h"

#include "fuzz_json.h"
#include "testsupport/temp_root.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

QString stringOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// The media folder with a Manifest folder, a package and a link leading off the medium.
struct Media {
    Media()
    {
        check(root.writeFile("media/kavri/usb/zrx_module_1.tar.gz", "pkg"));
        check(root.writeFile("outside/secret", "s"));
        check(::symlink(root.file("outside").c_str(), root.file("media/kavri/usb/away").c_str()) == 0);
    }
    kavri::testsupport::TempRoot root{false};
    const QString media = QString::fromStdString(root.file("media/kavri"));
    const QString usb = QString::fromStdString(root.file("media/kavri/usb"));
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Media media;
    const QJsonDocument document = parseFuzzedJson(data, size);
    const QJsonObject top = document.object();
    const std::unique_ptr<MANIFEST_DATA> manifest = manifestFromJson(top);
    check(manifest->manifestVersion == stringOf(top, "manifest_version"));
    check(manifest->name == stringOf(top, "name"));
    check(manifest->version == stringOf(top, "version"));
    check(manifest->description == stringOf(top, "description"));
    check(manifest->package == stringOf(top, "package"));
    check(manifest->packagePath.isEmpty());
    const QJsonArray components = top.value(QLatin1String("components")).toArray();
    check(manifest->components.size() == static_cast<size_t>(components.size()));
    for (int i = 0; i < components.size(); ++i) {
        const QJsonObject element = components.at(i).toObject();
        const MANIFEST_DATA_COMPONENT& component = *manifest->components[static_cast<size_t>(i)];
        check(component.type == stringOf(element, "type") && component.name == stringOf(element, "name") &&
              component.action == stringOf(element, "action") &&
              component.destination == stringOf(element, "destination"));
    }
    (void)packageKind(manifest->name);

    // Kept paths are the folder, "/" and the value, never one with a ".." step.
    const QString path = packagePathFor(media.usb, manifest->package, media.media);
    check(path.isEmpty() || path == media.usb + "/" + manifest->package);
    if (manifest->package.split('/').contains("..") || manifest->package.startsWith("away/")) check(path.isEmpty());
    return 0;
}
