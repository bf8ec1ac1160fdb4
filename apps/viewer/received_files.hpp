#pragma once
// Where a file from the host ends up: the transfer stores it below a staging folder (in a
// folder named by the transfer's id); the viewer then moves it into the user's download folder
// as a browser would, "name (1).ext" when the name is taken, and tidies the staging folder.
// Stateless; each call is a self-contained series of file-system calls.
#include <filesystem>

namespace orvel::ReceivedFiles {

// The first free name for name in folder: name itself, else "stem (n)ext" for n = 1, 2, ...
std::filesystem::path freeName(const std::filesystem::path& folder,
                               const std::filesystem::path& name);

// Moves the received file into downloads under a free name and removes its emptied transfer
// folder; the new place. Throws std::filesystem::filesystem_error when the move fails (the file
// stays where the transfer put it).
std::filesystem::path keep(const std::filesystem::path& received,
                           const std::filesystem::path& downloads);

}  // namespace orvel::ReceivedFiles
