// Pictures from outside (downloaded icons, asset files): only PNG of a sane size is decoded, and
// nothing else reaches the image library.
#include <SDL.h>

#include <cstdlib>

#include "FuzzSupport.h"
#include "engine/Texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return 0;
  if (SDL_Surface* s = qe::Textures::LoadPng(rw)) {
    if (s->w > qe::Textures::kMaxPictureSide || s->h > qe::Textures::kMaxPictureSide) std::abort();
    SDL_FreeSurface(s);
  }
  SDL_RWclose(rw);
  return 0;
}
