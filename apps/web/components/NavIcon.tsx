import type { NavItem } from './shell/navigation';
import { CallsIcon, ChannelsIcon, ChatsIcon, PeopleIcon, SettingsIcon } from './icons';

const ICONS = { chats: ChatsIcon, calls: CallsIcon, people: PeopleIcon, channels: ChannelsIcon, settings: SettingsIcon };

export function NavIcon({ icon, size = 20 }: { icon: NavItem['icon']; size?: number }) {
  const Icon = ICONS[icon];
  return <Icon size={size} />;
}
