#pragma once
// What the kernel tells of a SCSI device's make: the vendor and model
// attributes of its sysfs folder (/sys/class/scsi_tape/nst0/device,
// /sys/block/sr0/device). The kernel pads them with spaces to their fixed
// field widths (8 and 16 characters) and ends them with a line break.
#include <string>

// The attribute file's text without its padding and line end; empty when
// it cannot be read.
std::string ReadDeviceAttribute(const std::string& file);
// Vendor and model as one name ("KESTREL DVD-RW KD24S"), each trimmed and
// the runs of spaces inside them made one; empty when both are.
std::string JoinDeviceModel(const std::string& vendor, const std::string& model);
// The model of the device whose sysfs folder is `folder` (its vendor and
// model attributes joined); empty when the kernel tells none.
std::string ReadDeviceModel(const std::string& folder);
