// The main window's shared modules and widgets.

export type { TabProps } from "./types";
export { useAccount, useAccountSwitchWatch, accountErrorText, switchAccount, SIGNED_OUT, type Account } from "./useAccount";
export { SignInDialog, type SignInDialogProps } from "./SignInDialog";
export { useUpdater, type Updater, type UpdateState, type UpdateStatus } from "./useUpdater";
export { useAppVersion, appVersion } from "./appVersion";
export { Shimmer, StatCardSkeleton, type ShimmerProps } from "./Loading";
export { AnimatedNumber, easeOutCubic, type AnimatedNumberProps } from "./AnimatedNumber";
export { MaterialPicker, MaterialIcon, type MaterialPickerProps } from "./MaterialPicker";
export {
  byId,
  countByMaterial,
  inMaterial,
  materialLabel,
  materialOptions,
  offeredChips,
  pickerEntries,
  matchesChip,
  type MaterialOption,
  type MaterialsById,
  type MaterialChip,
} from "./materialOptions";
export { usePagedList, nextShown, type PagedList } from "./usePagedList";
export { LoadFailure, FailureNote, type LoadFailureProps } from "./LoadFailure";
export { data, keys, LIMITS, cappedText, loadedCount, retryOf, retryFailed, badgeText, useDueFlashcards, useAllFlashcards, useRecentRecalls, useMaterials } from "./query";
export { useAppEvent } from "../../../lib/events";
export { formatError, replyErrorText } from "../../../lib/errors";
export * from "../../../lib/format";
