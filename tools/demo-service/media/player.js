// The demo pages' player. It plays the page's <video> from its data attributes:
//   data-source="file"    data-src is an MP4 file, given to the element as it is;
//   data-source="stream"  data-src is an HLS playlist of fragmented MP4 segments, which this
//                         script fetches and appends to a Media Source Extensions SourceBuffer
//                         (data-type is the buffer's MIME type with its codecs).
// It reports how playback goes to the service, GET /report?..., twice a second and on every
// change, so tests and benchmarks read it from the service's request log and never from inside
// the browser.
'use strict';

(function () {
  const video = document.getElementById('video');
  const notice = document.getElementById('notice');
  const options = video.dataset;
  let problem = '';

  function report(event) {
    const quality = video.getVideoPlaybackQuality ? video.getVideoPlaybackQuality() : null;
    const fields = new URLSearchParams({
      page: options.page || '',
      source: options.source || '',
      event: event,
      t: video.currentTime.toFixed(2),
      w: video.videoWidth,
      h: video.videoHeight,
      dropped: quality ? quality.droppedVideoFrames : -1,
      total: quality ? quality.totalVideoFrames : -1,
      error: video.error ? video.error.code : 0,
      problem: problem,
      muted: video.muted ? 1 : 0,
      paused: video.paused ? 1 : 0,
      ended: video.ended ? 1 : 0,
      fullscreen: document.fullscreenElement ? 1 : 0,
    });
    fetch('/report?' + fields.toString(), { cache: 'no-store', keepalive: true })
      .catch(function () {});
  }

  function fail(what) {
    problem = what;
    notice.textContent = '无法播放：' + what;
    report('problem');
  }

  // The playlist's init segment and media segments, as absolute addresses, in order.
  function readPlaylist(text, base) {
    const map = /#EXT-X-MAP:URI="([^"]+)"/.exec(text);
    if (!text.startsWith('#EXTM3U') || !map) {
      throw new Error('not a playlist of fragmented MP4 segments');
    }
    const segments = text.split('\n').map(function (line) { return line.trim(); })
      .filter(function (line) { return line !== '' && !line.startsWith('#'); });
    return [map[1]].concat(segments).map(function (uri) { return new URL(uri, base).href; });
  }

  async function fetchOk(address) {
    const answer = await fetch(address);
    if (!answer.ok) {
      throw new Error(address + ' answered ' + answer.status);
    }
    return answer;
  }

  function append(buffer, bytes) {
    return new Promise(function (resolve, reject) {
      buffer.addEventListener('updateend', resolve, { once: true });
      buffer.addEventListener('error', function () { reject(new Error('append failed')); },
                              { once: true });
      buffer.appendBuffer(bytes);
    });
  }

  // The clip is short: every segment is appended in turn, each as soon as it has arrived.
  async function stream(playlistAddress, type) {
    if (!window.MediaSource || !MediaSource.isTypeSupported(type)) {
      throw new Error('this browser cannot append ' + type);
    }
    const playlist = await (await fetchOk(playlistAddress)).text();
    const parts = readPlaylist(playlist, new URL(playlistAddress, location.href));
    const source = new MediaSource();
    const opened = new Promise(function (resolve) {
      source.addEventListener('sourceopen', resolve, { once: true });
    });
    video.src = URL.createObjectURL(source);
    start();
    await opened;
    const buffer = source.addSourceBuffer(type);
    for (const part of parts) {
      const bytes = await (await fetchOk(part)).arrayBuffer();
      await append(buffer, bytes);
    }
    source.endOfStream();
  }

  // Starts with sound where the browser allows it, else muted with a button for the sound.
  function start() {
    video.play().catch(function (error) {
      if (error.name !== 'NotAllowedError' || video.muted) {
        return;
      }
      video.muted = true;
      const unmute = document.getElementById('unmute');
      if (unmute) {
        unmute.hidden = false;
      }
      video.play().catch(function () {});
    });
  }

  const unmute = document.getElementById('unmute');
  if (unmute) {
    unmute.addEventListener('click', function () {
      video.muted = false;
      unmute.hidden = true;
    });
  }
  const fullscreen = document.getElementById('fullscreen');
  if (fullscreen) {
    fullscreen.addEventListener('click', function () {
      video.requestFullscreen().catch(function () {});
    });
  }

  ['playing', 'pause', 'ended', 'error', 'loadedmetadata'].forEach(function (name) {
    video.addEventListener(name, function () { report(name); });
  });
  video.addEventListener('ended', function () { notice.textContent = '播放结束'; });
  video.addEventListener('error', function () {
    fail('媒体错误 ' + (video.error ? video.error.code : ''));
  });
  document.addEventListener('fullscreenchange', function () { report('fullscreen'); });
  setInterval(function () {
    if (!video.ended || options.page === 'bench') {
      report('tick');
    }
  }, 500);

  if (options.source === 'stream') {
    stream(options.src, options.type).catch(function (error) { fail(error.message); });
  } else {
    video.src = options.src;
    start();
  }
})();
