#pragma once
// Cruise tracks of a camera: 16 tracks of preset points, each with a dwell
// time, kept per device host and channel in data/ptzcruise.xml. The cruise
// runner of a device channel receives a track as its definition text: per
// point three digits of preset and three of dwell seconds.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/CruiseCore.h"  // TCruisePoint

class TCruiseNode {
 public:
  explicit TCruiseNode(int index);

  int Index;
  std::string Name;

  // A new point appended to the track; the caller fills it.
  TCruisePoint* AddPoint();
  void ClearPoints();
  void RemovePoint(TCruisePoint* point);
  int GetCount() const { return static_cast<int>(points_.size()); }
  TCruisePoint* GetPoint(int index) const;
  // Moves the point to newIndex (clamped into the track); nothing when the
  // point is not in the track.
  void MovePoint(TCruisePoint* point, int newIndex);
  TCruisePoint* FindPoint(int preset) const;

  // "%.3d%.3d" of preset and dwell for every point, nothing between.
  std::string GetPointsText() const;
  // Whole groups of six characters only; a preset that is not a number
  // reads 0, a dwell that is not a number 3.
  void SetPointsText(const std::string& text);

  static std::string DefaultName(int index);

 private:
  std::vector<std::unique_ptr<TCruisePoint>> points_;
};

class TCruiseMgr {
 public:
  static constexpr int kTracks = 16;
  TCruiseMgr();

  void ClearAll();
  int GetCount() const { return kTracks; }
  TCruiseNode* GetNode(int index) const;

  // Reads the tracks of Host and Channel; tracks of a camera the file does
  // not hold keep what they held. False when the file is there but does not
  // read (Fault says why): the tracks keep what they held.
  bool LoadFromFile();
  // Writes the 16 tracks of Host and Channel, keeping every other camera in
  // the file. A file that is there but does not read (Fault says why) is
  // kept aside first (KeptAs), and nothing is written when it cannot be.
  // False when the file could not be written.
  bool SaveToFile();

  std::string FileName;
  std::string Host;
  int Channel = 0;
  std::string Fault;   // why the file did not read at the last load or save
  std::string KeptAs;  // where the last save kept the file that did not read

  // The element names of a camera: "H" + host and "CH" + channel, made safe
  // for XML whatever the host text holds.
  static std::string HostElement(const std::string& host);

 private:
  std::array<std::unique_ptr<TCruiseNode>, kTracks> nodes_;
};

// What the PTZ tools' per-camera files (PTZ.xml, ptzcruise.xml) share: a
// root "Root" with "Ver" 1 under a comment asking not to edit the file, an
// element per device and, under it, one per channel.
namespace ptzfile {

// path beside the program: AppPath + "data/" + name.
std::string DataFile(const std::string& name);
// Loads path for reading; a missing file reads as empty, and so does one
// that is there but does not read whole, with fault saying why (else "").
// The caller tells the operator of it.
pugi::xml_node LoadRoot(pugi::xml_document& doc, const std::string& path, std::string& fault);
// Loads path for a change: the root with its comment and "Ver" set; fault as
// LoadRoot.
pugi::xml_node OpenRoot(pugi::xml_document& doc, const std::string& path, const char* comment,
                        std::string& fault);
// Saves doc over path; a file that did not read (fault from OpenRoot) is
// kept aside first, its copy in keptAs, and nothing is written when it
// cannot be.
bool Save(const pugi::xml_document& doc, const std::string& path, const std::string& fault, std::string& keptAs);
// The element of the device (an XML-safe name) and, under it, the channel;
// created when create is set, else empty when missing.
pugi::xml_node CameraNode(pugi::xml_node root, const std::string& deviceElement,
                          const std::string& channelElement, bool create);

}  // namespace ptzfile
