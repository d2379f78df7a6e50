// A handle on one of the application's windows ("main", "hud", "tracker", ...), for events
// scoped to that window.

import { emitTo, listen, once, type EventCallback, type UnlistenFn } from "./event";

export class WebviewWindow {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return listen(event, handler, { target: this.label });
  }

  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return once(event, handler, { target: this.label });
  }

  emit(event: string, payload?: unknown): Promise<void> {
    return emitTo(this.label, event, payload);
  }
}
