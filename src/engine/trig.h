// The engine's single-precision trigonometry: the values glibc's tanf and sinf give on x86-64
// Linux (glibc 2.36, Debian 12; later releases round tanf correctly), worked out the same on
// every build, so that a projection's focal length and a curve's sine segment come out alike on
// Linux, Windows and the web (the C libraries there round some arguments the other way, and a
// frame drawn through a focal length one bit apart differs at the edges of its triangles).
//
//   const float f = 1.0f / trigTangent(fov_radians / 2);
//   const float s = trigSine(x);
//
// Every argument is accepted: from 120 up the reduction uses 4/pi to 192 bits, and infinity or
// NaN gives NaN. The functions read no state and set no error number; any thread.
//
// The sine is glibc's with its polynomial evaluated through fused multiply-adds, the variant
// its libm picks on processors with FMA; a Linux machine without FMA may round a few arguments
// of its own sinf the other way (our frames follow trigSine, not the machine's libm).
#pragma once

namespace qx {

// tan(x), within an ulp; the same bits as glibc's tanf for every x.
float trigTangent(float x);

// sin(x), within an ulp; the same bits as glibc's sinf (FMA variant) for every x.
float trigSine(float x);

}   // namespace qx
