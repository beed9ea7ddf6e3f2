#pragma once

#include <string>

// /run/exfatbar: root's private folder for what the helpers at work keep there, their staging
// folders and their locks. Made by a helper that needs it; removed by the last one to leave it
// empty, so that nothing of exfatbar's stays behind once no helper is at work. Another helper may
// remove it between its making and the making of something in it: what is made there is made
// again then (ENOENT says so).
class RunFolder {
  public:
    static constexpr char kPath[] = "/run/exfatbar";

    explicit RunFolder(std::string path = kPath) : path_(std::move(path)) {}

    // Makes the folder where it is missing; false, with `why` filled, when what stands there is
    // not root's private folder or cannot be made.
    bool make(std::string* why) const;
    // Removes the folder when it is empty; nothing happens otherwise.
    void removeIfEmpty() const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
