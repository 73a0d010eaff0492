// Every save runs through one queue, one at a time in the order asked, so two saves of a
// note never race on the disk and a later save never lands before an earlier one.
export class SaveQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(job: () => Promise<T>): Promise<T> {
    const result = this.tail.then(job);
    this.tail = result.catch(() => undefined);
    return result;
  }

  // Settles when every save asked so far has ended, whatever its outcome.
  async idle(): Promise<void> {
    await this.tail;
  }
}
