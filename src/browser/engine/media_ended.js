// Tells the engine each time a media element of this frame plays to its end. The engine injects
// it into every frame at document creation, in its own script world: the page shares the DOM
// with it but not one JavaScript object, so it can neither see, change nor remove this script,
// and this script only listens. Its listener sits on the window in the capture phase, registered
// before any script of the page runs: it hears `ended` before the page's own listeners, whatever
// they stop, for elements added at any time, and never cancels or stops the event itself.
// The report is a console line starting with a mark the engine made for this page; the page
// cannot read this world's source, so a line of its own can never pass for one.
(() => {
  const mark = '__VELMORA_MEDIA_ENDED_MARK__';
  window.addEventListener('ended', (event) => {
    // Trusted only: a page's dispatchEvent(new Event('ended')) is no end of playback.
    if (event.isTrusted && event.target instanceof HTMLMediaElement) {
      console.log(mark + ' ' + location.href);
    }
  }, { capture: true, passive: true });
})();
