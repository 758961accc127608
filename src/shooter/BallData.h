#pragma once
// The normal ball's shared record, "BallData/ballData": one object for every ball, so a change
// (an upgrade, the vibration switch) reaches the balls already on the board.

struct ballBasicInfo {
  int damage = 1;         ///< damage of a normal ball's hit
  bool zhenDong = false;  ///< vibrate on enemy hits
  int baoji = 0;          ///< physical critical level; nothing reads it
};
