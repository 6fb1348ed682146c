// The configuration reader on any bytes. Beyond not crashing, whatever it
// reads must be written as a file that reads back to the very same settings.

#include "config.h"
#include "settings.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    Settings settings;
    if (!parseConfig(bytes, &settings))
        return 0;
    // From the second round on nothing changes (the first may bring back a
    // default for a text that was empty, which the format does not store).
    QByteArray written = configText(settings);
    for (int round = 0; round < 2; ++round) {
        Settings reread;
        QString error;
        if (!parseConfig(written, &reread, &error)) {
            std::fprintf(stderr, "a written file does not read back: %s\n", qPrintable(error));
            std::abort();
        }
        const QByteArray again = configText(reread);
        if (round == 1 && again != written) {
            std::fprintf(stderr, "settings changed on the way through a written file\n");
            std::abort();
        }
        written = again;
    }
    return 0;
}
