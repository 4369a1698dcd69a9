// Windows volume figures: the Windows 9x VWIN32 device, then GetDiskFreeSpaceExW found at run
// time, then GetDiskFreeSpaceW; the volume text from GetVolumeInformationW.
#include <windows.h>

#include <cwchar>

#include "platform/volume_info.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace volumar::platform {

namespace {

// DIOC_REGISTERS of VWIN32: seven 32-bit fields.
struct TDiocRegisters {
  // The struct goes to DeviceIoControl as raw bytes, so field order and the 28-byte size must
  // match the device's layout.
  uint32_t Ebx, Edx, Ecx, Eax, Edi, Esi, Flags;
};
static_assert(sizeof(TDiocRegisters) == 28);

constexpr DWORD VWin32DiocDosDriveInfo = 6;
// Carry is set before the call and must come back cleared, so a call that leaves the flags
// untouched counts as failure.
constexpr uint32_t CarryFlag = 1;
constexpr uint32_t ExtFreeSpaceFunction = 0x7303;
constexpr size_t ExtFreeSpaceSize = 44;

// Little-endian, one byte at a time, so the read does not depend on alignment.
uint32_t ReadU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The register block carries 32-bit addresses: a text or buffer above 4 GB cannot be handed
// over, and is refused rather than passed truncated.
bool Address32(const void* p, uint32_t& out) {
  const auto a = reinterpret_cast<uintptr_t>(p);
  // On a 64-bit build, any address above 4 GB is refused; on a 32-bit build, every address fits.
  if (a > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(a);
  return true;
}

// Interrupt 21h function 7303h through the VWIN32 device: only Windows 9x has it, whose text
// is the ANSI code page.
bool QueryExtFreeSpace(const std::string& root, TVolumeFigures& out) {
  TKernelHandle device(
      CreateFileA("\\\\.\\vwin32", 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // Where the device does not exist, the open fails and QueryFigures falls back to the wide calls.
  if (!device.Valid()) return false;
  bool replaced = false;
  const std::string ansiRoot = CodePageText(root, replaced);
  // A root the code page cannot spell is not passed with '?' in it; the wide calls take it
  // instead.
  if (replaced) return false;

  alignas(4) unsigned char result[ExtFreeSpaceSize] = {};
  result[2] = result[3] = 0;  // level 0
  TDiocRegisters regs{};
  // Edx carries the root text, Edi the result buffer, and Ecx its size.
  if (!Address32(ansiRoot.c_str(), regs.Edx) || !Address32(result, regs.Edi)) return false;
  regs.Ecx = ExtFreeSpaceSize;
  regs.Eax = ExtFreeSpaceFunction;
  regs.Flags = CarryFlag;
  DWORD returned = 0;
  if (!DeviceIoControl(device.Get(), VWin32DiocDosDriveInfo, &regs, sizeof regs, &regs, sizeof regs,
                       &returned, nullptr) ||
      (regs.Flags & CarryFlag) != 0)
    return false;

  // The cluster is the product of the fields at offsets 4 and 8. Capacity and free space multiply
  // it in 64 bits: 4096 × 1,000,000 = 4,096,000,000, which would overflow 32 bits.
  const uint32_t cluster = ReadU32(result + 4) * ReadU32(result + 8);
  out.ClusterSize = static_cast<int32_t>(cluster);
  out.Capacity = static_cast<int64_t>(cluster) * static_cast<int64_t>(ReadU32(result + 32));
  out.Free = static_cast<int64_t>(cluster) * static_cast<int64_t>(ReadU32(result + 28));
  return true;
}

using TGetDiskFreeSpaceExW = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                           PULARGE_INTEGER);

// Looked up at run time: the first Windows 95 lacked it.
bool QueryFreeSpaceEx(const std::wstring& root, int64_t& capacity, int64_t& freeBytes) {
  // TLibrary frees the module on return, balancing this load.
  TLibrary kernel(LoadLibraryA("KERNEL32.DLL"));
  if (!kernel.Valid()) return false;
  auto fn = reinterpret_cast<TGetDiskFreeSpaceExW>(
      reinterpret_cast<void*>(GetProcAddress(kernel.Get(), "GetDiskFreeSpaceExW")));
  if (fn == nullptr) return false;
  ULARGE_INTEGER available{}, total{}, totalFree{};
  // totalFree is the whole volume's free space; available, which a quota can lower, is not used.
  if (!fn(root.c_str(), &available, &total, &totalFree)) return false;
  capacity = static_cast<int64_t>(total.QuadPart);
  freeBytes = static_cast<int64_t>(totalFree.QuadPart);
  return true;
}

class TWin32VolumeQuery : public IVolumeQuery {
 public:
  // The root is returned as given.
  std::string MountPointOf(std::string_view path) override { return std::string(path); }

  bool QueryFigures(const std::string& root, TVolumeFigures& out, std::string* err) override {
    out = {};
    // An embedded NUL would silently cut the name short in the wide calls, so it is reported as an
    // invalid name.
    if (root.find('\0') != std::string::npos) {
      if (err != nullptr) *err = SystemErrorText(ERROR_INVALID_NAME);
      return false;
    }
    // Order matters: the VWIN32 query first, then GetDiskFreeSpaceExW, then GetDiskFreeSpaceW
    // alone.
    if (QueryExtFreeSpace(root, out)) return true;

    const std::wstring wideRoot = Widen(root);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // On success, Capacity and Free are already written into out.
    if (QueryFreeSpaceEx(wideRoot, out.Capacity, out.Free)) {
      // Only the cluster geometry is wanted here; it stays 0 when this call fails.
      if (GetDiskFreeSpaceW(wideRoot.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                            &totalClusters))
        out.ClusterSize = static_cast<int32_t>(sectorsPerCluster * bytesPerSector);
      return true;
    }

    // Totals here come from 32-bit cluster counts, each widened before multiplying.
    if (!GetDiskFreeSpaceW(wideRoot.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
      if (err != nullptr) *err = SystemErrorText(GetLastError());
      return false;
    }
    // 512 bytes × 8 sectors = 4096, and 1000 free clusters give Free = 4,096,000.
    const uint32_t cluster = bytesPerSector * sectorsPerCluster;
    out.ClusterSize = static_cast<int32_t>(cluster);
    out.Free = static_cast<int64_t>(cluster) * static_cast<int64_t>(freeClusters);
    out.Capacity = static_cast<int64_t>(cluster) * static_cast<int64_t>(totalClusters);
    return true;
  }

  std::string VolumeText(const std::string& root) override {
    // The same NUL refusal applies, giving empty text.
    if (root.find('\0') != std::string::npos) return {};
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD maxNameLength = 0, flags = 0;
    if (!GetVolumeInformationW(Widen(root).c_str(), label, MAX_PATH + 1, nullptr, &maxNameLength,
                               &flags, fileSystem, MAX_PATH + 1))
      return {};
    // wcsnlen bounds each read to its buffer; a volume without a label gives " (NTFS)".
    return Narrow(std::wstring_view(label, wcsnlen(label, MAX_PATH + 1))) + " (" +
           Narrow(std::wstring_view(fileSystem, wcsnlen(fileSystem, MAX_PATH + 1))) + ")";
  }
};

}  // namespace

// One instance, built on the first call.
IVolumeQuery& NativeVolumeQuery() {
  static TWin32VolumeQuery q;
  return q;
}

}  // namespace volumar::platform
