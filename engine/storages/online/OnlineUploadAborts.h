#pragma once
// COnlineUploadAborts: the multipart uploads whose abort a server did not
// hear (it was gone when the upload broke), kept for the user across runs,
// so that each is ended once its server answers again: the parts of a
// broken upload would otherwise stay on the server, taking room and paid
// for, where no listing of its objects shows them.
//
// One line each in the user's data folder ("online-aborts.txt"), tab
// fields: the container's address (endpoint and bucket), the key and the
// upload's id. Processes take turns through a named lock.
#include <string>
#include <vector>

class COnlineUploadAborts {
 public:
  struct CUpload {
    std::string Container;  // the container's address (COnlineStorageAddress::GetContainerUrl)
    std::string Key;
    std::string UploadId;
    bool operator==(const CUpload&) const = default;
  };

  static void Add(const CUpload& upload);
  // The uploads kept for the container.
  static std::vector<CUpload> Of(const std::string& container);
  static void Remove(const CUpload& upload);

 private:
  static std::vector<CUpload> Load();
  static void Save(const std::vector<CUpload>& uploads);
};
