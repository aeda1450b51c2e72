// Folders and file names of a webcam device.
#pragma once
#include <string>

#include "logic/celvano_records.h"
#include "logic/webcam_template.h"

// WEBCAMSNAPSHOT/QOVttnnnnn/ and WEBCAMCACHE/QOVttnnnnn/.
std::string webcam_snapshot_folder(const celvano_cam_rec* d);
std::string webcam_cache_folder(const celvano_cam_rec* d);
// "QOVttnnnnn_NNN.jpg" of snapshot number n.
std::string webcam_snapshot_name(const celvano_cam_rec* d, unsigned n);
// The cached image WEBCAMCACHE/QOVttnnnnn/QOVttnnnnn.jpg.
std::string webcam_cached_image(const celvano_cam_rec* d);
// The settings the device's templates are filled with.
webcam_params webcam_params_of(const celvano_cam_rec* d);
// The value the get slot gives, queued as an event for the current channel.
void queue_webcam_value(celvano_cam_rec* d, const char* name);
