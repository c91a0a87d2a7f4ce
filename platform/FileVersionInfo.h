// The version record of a program: the fixed record and the twelve strings
// the build puts into a section of the program file, read back from a file or
// from the running program. The about box and the update check take the
// program's own FileVersion from here.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace COM_CONTROL {

// The fixed part of the record, with the layout and values the system gives it.
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the fixed record is 52 bytes");

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x3F;
inline constexpr DWORD VFT_APP = 1;
// The section of the program file that holds the record: the fixed record,
// then pairs of zero-ended UTF-8 texts, a value name and its value.
inline constexpr char kVersionSectionName[] = ".kc_version";

class CFileVersionInfo
{
public:
    // The twelve value names, in the order of the record's strings.
    static constexpr int kStringCount = 12;
    static const std::array<const char *, kStringCount> &ValueNames();

    CFileVersionInfo();
    virtual ~CFileVersionInfo();

    // Reads the record of a program file; FALSE when it has none that reads.
    BOOL Create(const QString &fileName);
    // The same for the running program.
    BOOL CreateForModule();
    // Zero fixed record, empty strings.
    virtual void Reset();
    // Reads the record from a section's bytes; FALSE when they are no record.
    BOOL ReadRecord(const QByteArray &section);

    const VS_FIXEDFILEINFO &GetFixedFileInfo() const { return m_fixed; }
    // The string of a value name; empty for a name the record lacks.
    QString GetValue(const QString &name) const;
    QString GetFileVersion() const { return m_strings[kFileVersion]; }
    QString GetProductVersion() const { return m_strings[kProductVersion]; }
    QString GetProductName() const { return m_strings[kProductName]; }

    // The bytes of the named section of an ELF file; empty when the file is
    // no ELF file of this machine's byte order or has no such section.
    static QByteArray ReadElfSection(const QString &fileName, const char *sectionName);
    // The path of the running program.
    static QString GetModuleFileName();

private:
    static constexpr int kFileVersion = 2;
    static constexpr int kProductName = 6;
    static constexpr int kProductVersion = 7;

    VS_FIXEDFILEINFO m_fixed;
    QString m_strings[kStringCount];
};

} // namespace COM_CONTROL
