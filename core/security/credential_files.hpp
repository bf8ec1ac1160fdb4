#pragma once
// Credential items as files: one file per (service, account) in a folder of mode 0700, each
// of mode 0600, replaced atomically (temporary file, fsync, rename) so that a crash leaves
// either the old value or the new one. The folder must be a real folder of this user that
// nobody else may write to (else unsafeFolder); items are reached through one open descriptor
// of it, so the folder cannot be swapped between that check and their use.
// Thread-safe: every operation is a self-contained sequence of file-system calls; two writers
// of one item end with one of the two values, never a mix.
#include <filesystem>
#include <string>

#include "core/runtime/file_descriptor.hpp"
#include "core/security/credential_items.hpp"

namespace orvel {

class CredentialFiles final : public CredentialItems {
 public:
  // $XDG_DATA_HOME/orvel, or ~/.local/share/orvel when XDG_DATA_HOME is unset, empty or relative.
  static std::filesystem::path defaultFolder();
  // Items are capped far above any secret so that a stray huge file is not read into memory.
  static constexpr std::size_t maximumItemSize = 64 * 1024;

  explicit CredentialFiles(std::filesystem::path folder = defaultFolder());

  std::int32_t update(std::string_view service, std::string_view account, ByteView data) override;
  std::int32_t add(std::string_view service, std::string_view account, ByteView data) override;
  std::int32_t copy(std::string_view service, std::string_view account, Bytes& data) override;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path itemPath(std::string_view service, std::string_view account) const;

 private:
  // The folder, opened and checked; created first (with missing parents) when create is set.
  std::int32_t openFolder(bool create, FileDescriptor& folder) const;
  std::int32_t write(int folder, const std::string& name, ByteView data, bool replace) const;

  std::filesystem::path folder_;
};

}  // namespace orvel
