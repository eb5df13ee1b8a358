-- why: what a person may do comes from their position through this table; the program brings
-- every right with its default ticks, the manager only ticks and unticks.
-- why: an office section has "видит" and "меняет"; the "меняет" row names its "видит" row in
-- `sees`, and ticking "меняет" brings "видит" with it.
create table staff.rights (
  code text primary key,
  place text not null constraint rights_place_check check (place in ('till', 'office', 'network')),
  title text not null check (length(btrim(title)) > 0),
  ord integer not null unique,
  sees text references staff.rights (code),
  constraint rights_sees_check check (place = 'office' or sees is null)
);

-- why: the manager holds every right and stands in no row, so nothing can be taken from the
-- manager; "Люди и права" is the manager's alone, since whoever hands out rights could hand
-- them to themselves.
create table staff.grants (
  role text not null constraint grants_role_check
    check (role in ('bar_manager', 'chef', 'accountant', 'bartender', 'waiter', 'cook')),
  right_code text not null references staff.rights (code)
    constraint grants_right_check check (right_code not in ('staff.see', 'staff.change')),
  primary key (role, right_code)
);

-- why: every save that changed the ticks is kept with who saved it, by name, so that a save
-- made in a network office needs no person record there.
create table staff.rights_changes (
  id uuid primary key,
  changed_by text not null default '' check (length(changed_by) <= 200),
  changed_at timestamptz not null default now(),
  added text[] not null default '{}',
  removed text[] not null default '{}',
  constraint rights_changes_some check (cardinality(added) > 0 or cardinality(removed) > 0)
);
create index rights_changes_at_idx on staff.rights_changes (changed_at desc);

insert into staff.rights (ord, code, place, sees, title) values
  (1, 'sell', 'till', null, 'Пробить, пречек, отправить, пересадить, принять оплату'),
  (2, 'precheck_cancel', 'till', null, 'Отменить пречек'),
  (3, 'sent_cancel', 'till', null, 'Отменить отправленное'),
  (4, 'refund', 'till', null, 'Возврат и «Сменить способ оплаты»'),
  (5, 'till_shift', 'till', null, 'Открыть и закрыть кассовую смену'),
  (6, 'till_shift_short', 'till', null, 'Закрыть кассовую смену с недостачей'),
  (7, 'cash_in', 'till', null, 'Внести в ящик'),
  (8, 'cash_out', 'till', null, 'Изъять из ящика'),
  (9, 'others_shift', 'till', null, 'Закрыть чужую личную смену'),
  (10, 'breakage', 'till', null, 'Списать бой и порчу'),
  (11, 'stoplist', 'till', null, 'Стоп-лист'),
  (12, 'cooking', 'till', null, 'Приготовления на кассе'),
  (13, 'kitchen', 'till', null, 'Экран кухни'),
  (14, 'menu.see', 'office', null, 'Меню: карта, добавки, техкарты, заготовки'),
  (15, 'menu.change', 'office', 'menu.see', 'Меню: карта, добавки, техкарты, заготовки'),
  (16, 'prices.see', 'office', null, 'Цены и норма фудкоста'),
  (17, 'prices.change', 'office', 'prices.see', 'Цены и норма фудкоста'),
  (18, 'stock.see', 'office', null, 'Склад: остатки, накладные, списания, приготовления, инвентаризации, поставщики, сорта'),
  (19, 'stock.change', 'office', 'stock.see', 'Склад: остатки, накладные, списания, приготовления, инвентаризации, поставщики, сорта'),
  (20, 'shifts.see', 'office', null, 'Смены и счета'),
  (21, 'bookings.see', 'office', null, 'Брони: схема залов на время, список броней и поиск по телефону'),
  (22, 'bookings.change', 'office', 'bookings.see', 'Брони: схема залов на время, список броней и поиск по телефону'),
  (23, 'guests.see', 'office', null, 'Гости: карточки и телефоны полностью, на кассе — бонусы по набранному телефону'),
  (24, 'guests.change', 'office', 'guests.see', 'Гости: карточки и телефоны полностью, на кассе — бонусы по набранному телефону'),
  (25, 'schedule.see', 'office', null, 'График и табель: смены людей по дням, табель'),
  (26, 'schedule.change', 'office', 'schedule.see', 'График и табель: смены людей по дням, табель'),
  (27, 'payroll.see', 'office', null, 'Зарплата: начисление, премии, выплаты, суммы больничных'),
  (28, 'payroll.change', 'office', 'payroll.see', 'Зарплата: начисление, премии, выплаты, суммы больничных'),
  (29, 'money.see', 'office', null, 'Деньги'),
  (30, 'money.change', 'office', 'money.see', 'Деньги'),
  (31, 'books.see', 'office', null, 'Для бухгалтерии: выгрузка в 1С, «Месяц принят», вопрос к строке'),
  (32, 'books.change', 'office', 'books.see', 'Для бухгалтерии: выгрузка в 1С, «Месяц принят», вопрос к строке'),
  (33, 'taxes.see', 'office', null, 'Учёт и налоги: налоги бара и НДС позиций, учётная политика, правила проводок, бухучёт'),
  (34, 'taxes.change', 'office', 'taxes.see', 'Учёт и налоги: налоги бара и НДС позиций, учётная политика, правила проводок, бухучёт'),
  (35, 'ledger.see', 'office', null, 'Финансы'),
  (36, 'staff.see', 'office', null, 'Люди и права'),
  (37, 'staff.change', 'office', 'staff.see', 'Люди и права'),
  (38, 'settings.see', 'office', null, 'Настройки'),
  (39, 'settings.change', 'office', 'settings.see', 'Настройки'),
  (40, 'bonuses.see', 'office', null, 'Бонусы: правила программы'),
  (41, 'bonuses.change', 'office', 'bonuses.see', 'Бонусы: правила программы'),
  (42, 'promos.see', 'office', null, 'Промокоды: коды и пачки разовых кодов, кто сколько взял'),
  (43, 'promos.change', 'office', 'promos.see', 'Промокоды: коды и пачки разовых кодов, кто сколько взял'),
  (44, 'bonuses.hand', 'office', null, 'Бонусы вручную: начислять и списывать в карточке гостя, до предела за раз'),
  (45, 'network.change', 'network', null, 'Общее для сети: менять позиции, блюда, техкарты и сорта, которые стоят у нескольких баров, и склеивать двойники');

-- why: the default ticks; a position that changes a section carries only the "меняет" tick.
insert into staff.grants (role, right_code) values
  ('bar_manager', 'sell'), ('bartender', 'sell'), ('waiter', 'sell'),
  ('bar_manager', 'precheck_cancel'),
  ('bar_manager', 'sent_cancel'),
  ('bar_manager', 'refund'),
  ('bar_manager', 'till_shift'), ('bartender', 'till_shift'),
  ('bar_manager', 'till_shift_short'),
  ('bar_manager', 'cash_in'), ('bartender', 'cash_in'),
  ('bar_manager', 'cash_out'),
  ('bar_manager', 'others_shift'),
  ('bar_manager', 'breakage'), ('chef', 'breakage'), ('bartender', 'breakage'), ('cook', 'breakage'),
  ('bar_manager', 'stoplist'), ('chef', 'stoplist'), ('bartender', 'stoplist'), ('cook', 'stoplist'),
  ('bar_manager', 'cooking'), ('chef', 'cooking'), ('cook', 'cooking'),
  ('chef', 'kitchen'), ('cook', 'kitchen'),
  ('bar_manager', 'menu.change'), ('chef', 'menu.change'),
  ('chef', 'prices.see'),
  ('bar_manager', 'prices.change'),
  ('accountant', 'stock.see'),
  ('bar_manager', 'stock.change'), ('chef', 'stock.change'),
  ('bar_manager', 'shifts.see'), ('accountant', 'shifts.see'),
  ('bar_manager', 'bookings.change'),
  ('bar_manager', 'guests.change'),
  ('accountant', 'schedule.see'),
  ('bar_manager', 'schedule.change'), ('chef', 'schedule.change'),
  ('accountant', 'payroll.see'),
  ('accountant', 'money.see'),
  ('bar_manager', 'money.change'),
  ('bar_manager', 'books.see'),
  ('accountant', 'books.change'),
  ('bar_manager', 'taxes.see'),
  ('accountant', 'taxes.change'),
  ('accountant', 'ledger.see'),
  ('bar_manager', 'bonuses.hand');
