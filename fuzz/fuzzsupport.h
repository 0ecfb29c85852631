#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// What every fuzz target needs around the code under test: a Qt application object, a scratch
// folder for files, and a check that stops the run with the input saved when a property fails.
namespace FuzzSupport {

// Creates the application object once: QCoreApplication, or QGuiApplication on the offscreen
// platform where fonts and painting are needed.
void ensureApplication(bool gui = false);

// A folder of this process for files the target writes; on tmpfs where there is one, so that
// the atomic replace of a file costs no disk flush.
QString scratchDir();

// Reports the failed property and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *file, int line, const char *what, const QString &detail);

QByteArray bytes(const uint8_t *data, size_t size);

} // namespace FuzzSupport

#define FUZZ_CHECK(condition, detail)                                                          \
    do {                                                                                       \
        if (!(condition))                                                                      \
            FuzzSupport::fail(__FILE__, __LINE__, #condition, (detail));                       \
    } while (false)
