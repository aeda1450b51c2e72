// Services of the registry that live with the calls to the controller and
// are not in this tree yet; neutral bodies in device_hooks_stub.cpp.
#pragma once

// Non-zero while a listDevices answer is awaited or being read.
extern int listdeviceactive;
// The walker's consumer for listDevices answers (reads adata).
void collect_data();
