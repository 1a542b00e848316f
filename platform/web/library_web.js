// The C side's calls into the page: the sound device (sound.js) and the page's own state
// (page.js), both loaded ahead of the generated script.
mergeInto(LibraryManager.library, {
  web_sound_open: function () {
    return demoSound.open() ? 1 : 0;
  },
  web_sound_write: function (address, bytes, chunkFrames, skipFrames) {
    demoSound.write(HEAPU8, address, bytes >>> 2, chunkFrames, skipFrames >>> 0);
  },
  web_sound_behind: function () {
    return demoSound.behind() ? 1 : 0;
  },
  web_sound_position: function () {
    return demoSound.position(HEAPU8);
  },
  web_sound_reset: function () {
    demoSound.reset();
  },
  web_sound_close: function () {
    demoSound.close();
  },
  web_page_frame: function (songTimeMs) {
    demoPage.frame(songTimeMs >>> 0);
  },
  web_page_ended: function () {
    demoPage.ended();
  },
  // Only song times a test pinned draw kept frames: the test state keeps them.
  web_page_keep: function (pixels, width, height) {
    if (demoPage.keep) demoPage.keep(pixels, width, height);
  },
  web_page_error: function (text) {
    demoPage.error(UTF8ToString(text));
  },
  web_page_heard: function (bytes) {
    demoPage.heard(bytes >>> 0);
  },
});
